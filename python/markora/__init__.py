"""Markora's label files and dataset functions for Python, with NumPy arrays.

    >>> import markora
    >>> lf = markora.LabelFile("street.json")
    >>> img = markora.img_data_to_arr(lf.image_data)
    >>> cls, ins = markora.shapes_to_label(img.shape, lf.shapes, {"_background_": 0, "car": 1})

Arrays returned by the functions share the memory the C++ library produced (no copy). The GIL is
released while the library works, so threads and Dask workers run calls in parallel.
``export_coco``, ``export_voc``, ``export_yolo``, the imports and ``merge_coco`` run the exchange
formats as ``markora-dataset`` does and return its report as a dict.
``python3 -m markora.dask`` runs checks and exports on a Dask cluster.
"""

import os as _os

from ._errors import CheckFailed, LabelFileError
from ._markora import (
    __version__,
    apply_exif_orientation,
    apply_orientation,
    assert_labelfile_sanity,
    distance,
    distancetoline,
    exif_orientation,
    export_coco,
    export_label_images,
    export_voc,
    export_yolo,
    img_arr_to_b64,
    img_arr_to_data,
    img_b64_to_arr,
    img_data_to_arr,
    img_data_to_png_data,
    import_coco,
    import_voc,
    import_yolo,
    is_label_file,
    label_colormap,
    label_images_folder,
    lblsave,
    load_image_file,
    load_image_array,
    image_page_count,
    markora_shapes_to_label,
    masks_to_bboxes,
    merge_coco,
    merge_exchange_reports,
    polygons_to_mask,
    read_labels,
    save_labels_txt,
    shape_to_mask,
    shapes_to_label,
    sorted_label_files,
)
from . import _markora

__all__ = [
    "CheckFailed",
    "LabelFile",
    "LabelFileError",
    "apply_exif_orientation",
    "apply_orientation",
    "assert_labelfile_sanity",
    "check_reason",
    "distance",
    "distancetoline",
    "exif_orientation",
    "export_coco",
    "export_label_images",
    "export_voc",
    "export_yolo",
    "img_arr_to_b64",
    "img_arr_to_data",
    "img_b64_to_arr",
    "img_data_to_arr",
    "img_data_to_png_data",
    "import_coco",
    "import_voc",
    "import_yolo",
    "is_label_file",
    "label_colormap",
    "label_images_folder",
    "lblsave",
    "load_image_file",
    "load_image_array",
    "image_page_count",
    "markora_shapes_to_label",
    "masks_to_bboxes",
    "merge_coco",
    "merge_exchange_reports",
    "polygons_to_mask",
    "read_labels",
    "save_labels_txt",
    "shape_to_mask",
    "shapes_to_label",
    "sorted_label_files",
]


class LabelFile:
    """The annotations of one image as a JSON label file.

    ``LabelFile(path)`` reads the file at once (raising :class:`LabelFileError`); ``LabelFile()``
    starts empty for :meth:`save`. ``points="numpy"`` gives each shape's points as an N x 2
    ``float64`` array instead of a list (see :meth:`load`). The fields are plain Python values:

    - ``filename``: the file last read or written (str), or None
    - ``flags``: dict flag name -> bool (image-level flags)
    - ``shapes``: list of dicts in the label-file form: any further members of the entry first,
      then ``label``, ``points`` (list of [x, y] floats), ``group_id`` (int or None),
      ``shape_type`` and ``flags``. They can be given to :func:`shapes_to_label` and
      :meth:`save` as they are.
    - ``image_path``: the stored image path, relative to the label file
    - ``page``: the page of a multi-page image the file labels (from 1), or None
    - ``image_data``: the encoded image bytes (embedded, or read from ``image_path``; for a
      page, that page alone as a TIFF of one page)
    - ``other_data``: dict of the further top-level keys, in file order
    """

    suffix = ".json"

    def __init__(self, filename=None, points="list"):
        self.filename = None
        self.flags = {}
        self.shapes = []
        self.image_path = None
        self.page = None
        self.image_data = None
        self.other_data = {}
        if filename is not None:
            self.load(filename, points=points)

    def load(self, filename, points="list"):
        """Reads ``filename`` into the fields; on failure raises LabelFileError, changing nothing.

        ``points`` is ``"list"`` (each shape's points a list of [x, y] floats, as in the file) or
        ``"numpy"`` (an N x 2 ``float64`` array per shape, which :meth:`save` takes back as it is).
        """
        fields = _markora.load_label_file(filename, points)
        fields["filename"] = _os.fsdecode(filename)
        self.__dict__.update(fields)

    def save(self, filename, shapes, image_path, image_height, image_width, image_data=None,
             other_data=None, flags=None, page=None):
        """Writes a label file in the program's exact form, atomically.

        ``shapes`` is the list of shape entries exactly as they are to be written; ``image_data``
        encoded image bytes (embedded as Base64) or None. With image data, ``image_height`` and
        ``image_width`` are corrected to the actual image. Raises LabelFileError, leaving any
        previous file untouched; on success ``filename`` becomes the written file. ``page``
        (from 1) names one page of a multi-page image; it is written after the image path.
        """
        _markora.save_label_file(filename, shapes, image_path, image_height, image_width,
                                 image_data, other_data, flags, page)
        self.filename = _os.fsdecode(filename)

    load_image_file = staticmethod(load_image_file)
    is_label_file = staticmethod(is_label_file)

    @staticmethod
    def _check_image_height_and_width(image_data, image_height, image_width):
        """(height, width) of the Base64 image data, corrected to the actual image."""
        return _markora.check_image_height_and_width(image_data, image_height, image_width)

    # The key names of the file, for scripts written against them.
    imagePath = property(lambda self: self.image_path)
    imageData = property(lambda self: self.image_data)
    otherData = property(lambda self: self.other_data)

    def __repr__(self):
        return "LabelFile(filename={!r}, shapes={}, image_path={!r})".format(
            self.filename, len(self.shapes), self.image_path)


def check_reason(filename):
    """None when the label file passes :func:`assert_labelfile_sanity`, else the reason in words,
    as ``markora-dataset check`` prints it after "FAIL FILE: "."""
    try:
        assert_labelfile_sanity(filename)
        return None
    except CheckFailed as e:
        return e.reason or "check failed"
    except KeyError as e:
        return "missing key " + str(e.args[0])
    except Exception as e:  # any other failure of the check is a reason too
        return str(e)
