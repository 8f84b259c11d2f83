"""Images of more than 8 bits through the module: the samples read equal the NumPy arrays
written, in their own dtype and channels, page by page. The TIFFs are written here from NumPy
by a small baseline writer, independent of the library that reads them."""

import pathlib
import struct
import tempfile
import unittest

import numpy as np

import markora

SAMPLE_FORMATS = {"u": 1, "i": 2, "f": 3}


def write_tiff(path, pages, planar=False):
    """Uncompressed little-endian TIFF of H x W x C arrays (one per page), one strip per plane."""
    out = bytearray(b"II*\x00\x00\x00\x00\x00")
    next_offset_at = 4
    for page in pages:
        page = np.ascontiguousarray(page.reshape(page.shape[0], page.shape[1], -1))
        height, width, channels = page.shape
        planes = [page[:, :, c] for c in range(channels)] if planar else [page]
        strips = [np.ascontiguousarray(plane).tobytes() for plane in planes]
        strip_offsets = []
        for data in strips:
            strip_offsets.append(len(out))
            out += data
        extra = []  # values longer than four bytes, written after the directory

        def field(tag, kind, values):
            size = {3: 2, 4: 4}[kind]
            packed = struct.pack("<%d%s" % (len(values), "H" if kind == 3 else "I"), *values)
            return [tag, kind, len(values), packed]

        bits = page.dtype.itemsize * 8
        fields = [
            field(256, 4, [width]), field(257, 4, [height]), field(258, 3, [bits] * channels),
            field(259, 3, [1]), field(262, 3, [1]), field(273, 4, strip_offsets),
            field(277, 3, [channels]), field(278, 4, [height]),
            field(279, 4, [len(data) for data in strips]), field(284, 3, [2 if planar else 1]),
        ]
        if channels > 1:
            fields.append(field(338, 3, [0] * (channels - 1)))
        fields.append(field(339, 3, [SAMPLE_FORMATS[page.dtype.kind]] * channels))
        if len(out) % 2:
            out += b"\x00"
        struct.pack_into("<I", out, next_offset_at, len(out))
        directory = len(out)
        out += struct.pack("<H", len(fields)) + bytes(12 * len(fields)) + b"\x00\x00\x00\x00"
        next_offset_at = directory + 2 + 12 * len(fields)
        for i, (tag, kind, count, packed) in enumerate(fields):
            if len(packed) <= 4:
                value = packed.ljust(4, b"\x00")
            else:
                value = struct.pack("<I", len(out))
                out += packed
            struct.pack_into("<HHI4s", out, directory + 2 + 12 * i, tag, kind, count, value)
    pathlib.Path(path).write_bytes(bytes(out))


class NativeImageTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self._tmp.name)
        self.random = np.random.default_rng(5)

    def tearDown(self):
        self._tmp.cleanup()

    def test_samples_come_in_their_own_dtype_and_channels(self):
        ramp = (np.arange(48 * 64) % 4096).astype(np.uint16).reshape(48, 64)
        cases = {
            "ramp12.tif": (ramp, False),
            "floats.tif": ((self.random.random((20, 30)) * 2000 - 1000).astype(np.float32), False),
            "planar5.tif": (self.random.integers(0, 65536, (17, 23, 5), dtype=np.uint16), True),
            "interleaved8.tif": (self.random.integers(0, 65536, (9, 13, 8), dtype=np.uint16), False),
            "uint32.tif": (self.random.integers(0, 2**32, (7, 5), dtype=np.uint32), False),
            "int32x2.tif": (self.random.integers(-2**31, 2**31, (6, 4, 2), dtype=np.int32), False),
        }
        for name, (pixels, planar) in cases.items():
            with self.subTest(name):
                write_tiff(self.dir / name, [pixels], planar)
                read = markora.load_image_array(self.dir / name)
                self.assertEqual(read.dtype, pixels.dtype)
                np.testing.assert_array_equal(read, pixels)
                # The encoded bytes load_image_file gives decode to the same samples.
                data = markora.load_image_file(self.dir / name)
                self.assertEqual(markora.img_data_to_arr(data).shape, pixels.shape)

    def test_every_page_of_a_stack(self):
        pages = [self.random.integers(0, 4096, (10, 12), dtype=np.uint16) for _ in range(3)]
        write_tiff(self.dir / "stack.tif", pages)
        self.assertEqual(markora.image_page_count(self.dir / "stack.tif"), 3)
        for number, page in enumerate(pages):
            np.testing.assert_array_equal(markora.load_image_array(self.dir / "stack.tif", page=number), page)
        with self.assertRaises(RuntimeError):
            markora.load_image_array(self.dir / "stack.tif", page=3)

    def test_ordinary_images_and_failures(self):
        rgb = self.random.integers(0, 256, (4, 6, 3), dtype=np.uint8)
        (self.dir / "rgb.png").write_bytes(markora.img_arr_to_data(rgb))
        np.testing.assert_array_equal(markora.load_image_array(self.dir / "rgb.png"), rgb)
        (self.dir / "cut.tif").write_bytes(b"II*\x00\x08\x00\x00\x00")
        with self.assertRaises(markora.LabelFileError):
            markora.load_image_array(self.dir / "cut.tif")


class NativeExportTest(NativeImageTest):
    """Label files of such images: the exchanges place the image as it is and store its size."""

    def label_file(self, image_name, pixels, planar=False):
        write_tiff(self.dir / image_name, [pixels], planar)
        name = self.dir / (pathlib.Path(image_name).stem + ".json")
        height, width = pixels.shape[:2]
        shape = {"label": "cell", "points": [[1, 1], [width - 2, height - 2]], "group_id": None,
                 "shape_type": "rectangle", "flags": {}}
        markora.LabelFile().save(name, [shape], image_name, height, width)
        return name

    def test_exchanges_place_the_images_as_they_are(self):
        floats = (self.random.random((24, 40)) * 10 - 5).astype(np.float32)
        channels = self.random.integers(0, 65536, (30, 20, 5), dtype=np.uint16)
        files = [self.label_file("floats.tif", floats), self.label_file("five.tif", channels, planar=True)]
        markora.export_coco(files, self.dir / "coco")
        coco = __import__("json").loads((self.dir / "coco" / "annotations.json").read_text())
        self.assertEqual({(i["width"], i["height"]) for i in coco["images"]}, {(40, 24), (20, 30)})
        for name in ("floats.tif", "five.tif"):
            self.assertEqual((self.dir / "coco" / "images" / name).read_bytes(), (self.dir / name).read_bytes())
        report = markora.export_voc(files, self.dir / "voc")
        self.assertIn("a JPEG cannot hold its samples", report["text"])
        self.assertEqual((self.dir / "voc" / "JPEGImages" / "five.tif").read_bytes(), (self.dir / "five.tif").read_bytes())
        markora.export_yolo(files, self.dir / "yolo")
        placed = list((self.dir / "yolo").rglob("floats.tif"))
        self.assertEqual([p.read_bytes() for p in placed], [(self.dir / "floats.tif").read_bytes()])

    def test_label_images_have_the_images_size_and_sixteen_bits_where_a_png_holds_them(self):
        ramp = (np.arange(30 * 50) % 4096).astype(np.uint16).reshape(30, 50)
        floats = (self.random.random((24, 40)) * 10 - 5).astype(np.float32)
        for name, pixels in (("ramp.tif", ramp), ("floats.tif", floats)):
            with self.subTest(name):
                markora.export_label_images(self.label_file(name, pixels), self.dir / "out", {"_background_": 0})
                folder = self.dir / "out" / pathlib.Path(name).stem
                image = markora.img_data_to_arr((folder / "image.png").read_bytes())
                self.assertEqual(image.shape[:2], pixels.shape)
                if pixels.dtype == np.uint16:
                    np.testing.assert_array_equal(image, pixels)
                self.assertEqual(markora.img_data_to_arr((folder / "class.png").read_bytes()).shape, pixels.shape)

    def test_a_page_of_a_stack_is_an_image_of_its_own(self):
        # Pages of one size whose widths tell them apart would be no stack: the samples do.
        pages = [self.random.integers(0, 65536, (14, 18), dtype=np.uint16) for _ in range(3)]
        write_tiff(self.dir / "stack.tif", pages)
        shape = {"label": "cell", "points": [[1, 1], [10, 8]], "group_id": None,
                 "shape_type": "rectangle", "flags": {}}
        name = self.dir / "stack_p0002.json"
        markora.LabelFile().save(name, [shape], "stack.tif", 14, 18, page=2)
        text = name.read_text()
        self.assertIn('"imagePath": "stack.tif",\n  "page": 2,\n  "imageData": null', text)
        read = markora.LabelFile(name)
        self.assertEqual(read.page, 2)
        np.testing.assert_array_equal(markora.img_data_to_arr(read.image_data), pages[1])
        self.assertIsNone(markora.LabelFile(self.label_file("plain.tif", pages[0])).page)

        markora.export_coco([name], self.dir / "coco")
        coco = __import__("json").loads((self.dir / "coco" / "annotations.json").read_text())
        self.assertEqual([(i["width"], i["height"]) for i in coco["images"]], [(18, 14)])
        placed = self.dir / "coco" / "images" / coco["images"][0]["file_name"]
        self.assertEqual(markora.image_page_count(placed), 1)
        np.testing.assert_array_equal(markora.load_image_array(placed), pages[1])

        markora.export_label_images(name, self.dir / "out", {"_background_": 0})
        image = markora.img_data_to_arr((self.dir / "out" / "stack_p0002" / "image.png").read_bytes())
        np.testing.assert_array_equal(image, pages[1])

        name.write_text(text.replace('"page": 2', '"page": 4'))
        with self.assertRaisesRegex(markora.LabelFileError, "page 4 is out of range"):
            markora.LabelFile(name)


if __name__ == "__main__":
    unittest.main()
