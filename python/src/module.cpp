// The compiled half of the Python package `markora`: label files, image data helpers and the
// dataset functions of the C++ library, with NumPy arrays. The package's __init__.py wraps it.
//
// Every function converts its Python arguments while it holds the GIL, then releases the GIL for
// the C++ work, so Dask workers and Python threads run these calls in parallel.
#include "convert.h"

#include "core/file_names.h"
#include "core/geometry.h"
#include "core/native_image.h"
#include "core/shape_record.h"
#include "dataset/dataset.h"
#include "dataset/label_images_export.h"

#include <pybind11/stl.h>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace py = pybind11;
using namespace markora;
using namespace markora::python;

namespace {

/// The Python exception classes of markora._errors, looked up once; never freed, because the
/// translator may run while the interpreter shuts down.
struct Errors
{
    // Both handles own one reference that is never given back. The exception translator is their
    // one reader here, directly or through raise_check_failed.
    py::handle label_file_error;
    py::handle check_failed;
};

// The import of markora._errors runs at the first translated exception and not while this module
// loads. It runs Python code, so the caller must hold the GIL.
const Errors& errors()
{
    // If the import or an attribute lookup throws, the static stays uninitialised and the next
    // call tries again.
    static const Errors e = [] {
        const py::module_ module = py::module_::import("markora._errors");
        // release() hands over the reference without lowering its count, so the destruction of the
        // temporary objects does not free the classes.
        return Errors {
            py::object(module.attr("LabelFileError")).release(), py::object(module.attr("CheckFailed")).release()};
    }();
    return e;
}

// Builds the exception object by hand, because PyErr_SetString could not attach the reason
// attribute. It leaves the error pending for Python and throws nothing itself on the normal path,
// as a pybind11 translator must.
void raise_check_failed(const CheckFailed& failure)
{
    const py::handle type = errors().check_failed;
    const std::string message = failure.what();
    // Without a message the class is called with no argument, so that args is () on the Python
    // side and not a tuple holding an empty text.
    py::object exc = message.empty() ? type() : type(message);
    exc.attr("reason") = failure.reason();
    // PyErr_SetObject takes its own references, so exc may drop its one at the end of this
    // function.
    PyErr_SetObject(type.ptr(), exc.ptr());
}

// Reads only the leading height and width: (480, 640, 3) gives {480, 640}, and (480,) raises
// ValueError. The shape of a colour image array can therefore be passed as it is.
ImgShape img_shape_arg(const py::object& shape)
{
    ImgShape result;
    for (py::handle item : py::reinterpret_borrow<py::iterable>(shape)) {
        // PyNumber_Index takes ints and integer-like objects such as NumPy integers, and refuses
        // floats: 480.0 ends in a TypeError instead of being cut silently.
        const py::int_ value(py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr())));
        if (!value)
            throw py::error_already_set();
        const long long v = value.cast<long long>();
        // Must come before the cast to int below, which would otherwise wrap: 2147483647 passes,
        // 2147483648 and -1 are refused.
        if (v < 0 || v > std::numeric_limits<int>::max())
            throw py::value_error("img_shape entries must be between 0 and 2**31 - 1");
        result.push_back(static_cast<int>(v));
        // Stops before a third entry is read, so a channel count is neither converted nor checked.
        if (result.size() == 2)
            break;
    }
    if (result.size() < 2)
        throw py::value_error("img_shape must start with the image height and width");
    return result;
}

/// Points from a list of [x, y] pairs or an N × 2 array.
QVector<QPointF> points_arg(const py::object& points)
{
    // The flags ask for a gapless row-by-row block of doubles. Integer, sliced or transposed input
    // is converted into a new one, which the plain index arithmetic below depends on.
    const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(points);
    if (!array)
        throw py::error_already_set();
    // Has to come before the shape test: an empty list becomes a one-dimensional array of length
    // 0, which would fail as not being N × 2 although no points is a valid input here.
    if (array.size() == 0)
        return {};
    if (array.ndim() != 2 || array.shape(1) != 2)
        throw py::value_error("points must be a list of [x, y] pairs or an N × 2 array");
    QVector<QPointF> result;
    result.reserve(static_cast<int>(array.shape(0)));
    // Row i lies at elements 2i and 2i + 1, so the point with index 3 is data[6], data[7].
    const double* data = array.data();
    for (py::ssize_t i = 0; i < array.shape(0); ++i)
        result.append(QPointF(data[2 * i], data[2 * i + 1]));
    return result;
}

/// A number of a point: float or int (not bool); false for anything else.
bool coordinate(PyObject* value, double& out)
{
    // NumPy's float64 is a subclass of Python's float and passes here. Its float32 and integer
    // scalars are neither float nor int, so they give false and send the shapes down the JSON
    // route.
    if (PyFloat_Check(value)) {
        out = PyFloat_AS_DOUBLE(value);
        return true;
    }
    // bool is a subclass of int, so PyLong_Check alone would let True through as 1.0.
    if (PyLong_Check(value) && !PyBool_Check(value)) {
        out = PyLong_AsDouble(value);
        // -1.0 is both a valid coordinate and the error result, so only the pending error tells
        // them apart. An int too large for a double, such as 10**400, ends here; the error is
        // cleared because false is the whole answer, and a pending one would surface in some
        // later, unrelated Python call.
        if (out == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        return true;
    }
    return false;
}

/// The pixels of a mask entry's "mask": a 2-D array (non-zero inside) of the box whose top-left
/// is the first point, or the Base64 text of its PNG.
PixelMask mask_arg(const py::object& mask, const QVector<QPointF>& points)
{
    try {
        // Text is the form the file holds, so it is decoded directly. The array branch below has
        // to find the box position itself, from the first point.
        if (py::isinstance<py::str>(mask))
            return mask_of_member(points, mask.cast<std::string>());
        // Declared before pixels and therefore destroyed after it, so whatever to_mat stores here
        // outlives the Mat.
        py::object keep;
        const cv::Mat pixels = to_mat(mask, keep);
        // Only a plain height × width array passes; a height × width × 3 image is refused even if
        // it holds nothing but 0 and 1.
        if (pixels.dims != 2 || pixels.channels() != 1)
            throw std::invalid_argument("a mask must be a height × width array");
        cv::Mat bytes;
        // The comparison gives 255 for inside and 0 for outside, and the scaling by 1/255 turns
        // that into 1 and 0. An input value of 7 thus becomes 255 and then 1, so any non-zero
        // number counts as inside.
        cv::Mat nonZero = pixels != 0;
        nonZero.convertTo(bytes, CV_8U, 1.0 / 255);
        // floor and not a bare cast, which rounds towards zero: x = -0.5 belongs to pixel -1, and
        // the cast alone would give 0. A first point of (10.7, 20.2) puts the box at (10, 20).
        // Without points the box starts at the origin.
        const QPoint at
            = points.isEmpty() ? QPoint() : QPoint(int(std::floor(points[0].x())), int(std::floor(points[0].y())));
        // The mask is then written as text and read back against the points. The value of that
        // second call is dropped; it is made for its check alone.
        PixelMask result = PixelMask::fromMat(bytes, at);
        // The box corners must say what the array says.
        mask_of_member(points, mask_member(result));
        return result;
    } catch (const std::invalid_argument& e) {
        throw py::value_error(e.what());
    }
}

/// The shapes with every mask array replaced by the Base64 text of its PNG, as the file holds it.
py::object masks_as_text(const py::object& shapes)
{
    // Anything but a list or tuple goes back unchanged, so that the caller's own conversion and
    // checks decide about it.
    if (!PyList_Check(shapes.ptr()) && !PyTuple_Check(shapes.ptr()))
        return shapes;
    py::list out;
    // Entries that need no change are appended as the same objects, not copies: non-dicts, other
    // shape types, masks without a "mask" member and masks that are text already. Faulty entries
    // also pass, and are left to the later JSON checks.
    for (py::handle item : py::reinterpret_borrow<py::sequence>(shapes)) {
        if (!PyDict_Check(item.ptr()) || !item.attr("get")("shape_type").equal(py::str("mask"))
            || !item.attr("__contains__")("mask").cast<bool>() || py::isinstance<py::str>(item["mask"])) {
            out.append(item);
            continue;
        }
        // A shallow copy, so that replacing "mask" leaves the caller's own dict with its array. A
        // mask entry without "points" raises KeyError at the next line.
        py::dict copy = py::reinterpret_borrow<py::dict>(item).attr("copy")();
        const QVector<QPointF> points = points_arg(copy["points"]);
        copy["mask"] = py::str(mask_member(mask_arg(copy["mask"], points)));
        out.append(copy);
    }
    return out;
}

/// Shapes of the common form (dicts with a text label, points as lists of [x, y] numbers or an
/// N × 2 array, group_id None or an int) straight into records, without building JSON values
/// first: the conversion is most of what a Python call adds to the C++ work. Returns false for
/// any other form, which then goes through JSON and its checks and messages.
bool records_arg(const py::object& shapes, QVector<ShapeRecord>& records)
{
    // When this function returns false, records may already hold the shapes converted before the
    // unsuitable one. The caller must then ignore the vector and convert all shapes again from the
    // start.
    if (!PyList_Check(shapes.ptr()) && !PyTuple_Check(shapes.ptr()))
        return false;
    const py::sequence items = py::reinterpret_borrow<py::sequence>(shapes);
    records.reserve(static_cast<int>(items.size()));
    for (py::handle item : items) {
        PyObject* dict = item.ptr();
        if (!PyDict_Check(dict))
            return false;
        // Only label, group_id, shape_type, points and mask are read. Other members of the dict,
        // such as flags, are passed over without a check.
        ShapeRecord record;
        // PyDict_GetItemString lends its reference and gives null for a missing key without
        // raising. Nothing here may be released, and reinterpret_borrow adds a count of its own
        // where an object is kept.
        PyObject* label = PyDict_GetItemString(dict, "label");
        if (!label || !PyUnicode_Check(label))
            return false;
        record.label = qstring(py::reinterpret_borrow<py::str>(label));
        PyObject* group = PyDict_GetItemString(dict, "group_id");
        if (group && group != Py_None) {
            // The exact check leaves out bool and other subclasses of int, which take the JSON
            // route.
            if (!PyLong_CheckExact(group))
                return false;
            int overflow = 0;
            // An int too large for long sets overflow instead of raising, so no error is left
            // pending when this returns false. The range test is still needed where long has 64
            // bits: 2**31 fits the long but not group_id.
            const long v = PyLong_AsLongAndOverflow(group, &overflow);
            if (overflow || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                return false;
            record.group_id = static_cast<int>(v);
        }
        // A missing shape_type or None leaves the record's default type in place; any other value
        // that is not text ends the fast route.
        PyObject* type = PyDict_GetItemString(dict, "shape_type");
        if (type && PyUnicode_Check(type))
            record.shape_type = qstring(py::reinterpret_borrow<py::str>(type));
        else if (type && type != Py_None)
            return false;
        PyObject* points = PyDict_GetItemString(dict, "points");
        if (!points)
            return false;
        // The PySequence_Fast macros work directly on lists and tuples and lend their items, so no
        // iterator or extra reference is made per point.
        if (PyList_Check(points) || PyTuple_Check(points)) {
            const Py_ssize_t count = PySequence_Fast_GET_SIZE(points);
            record.points.reserve(static_cast<int>(count));
            for (Py_ssize_t i = 0; i < count; ++i) {
                PyObject* point = PySequence_Fast_GET_ITEM(points, i);
                // Exactly two numbers are taken. The length is tested before items 0 and 1 are
                // read, because the macros do not check their index.
                if (!(PyList_Check(point) || PyTuple_Check(point)) || PySequence_Fast_GET_SIZE(point) != 2)
                    return false;
                double x = 0, y = 0;
                if (!coordinate(PySequence_Fast_GET_ITEM(point, 0), x)
                    || !coordinate(PySequence_Fast_GET_ITEM(point, 1), y))
                    return false;
                record.points.append(QPointF(x, y));
            }
        } else if (py::isinstance<py::array>(points)) {
            // Unlike the list branch, this one can throw: an N × 3 array raises the ValueError of
            // points_arg and does not fall back to JSON.
            record.points = points_arg(py::reinterpret_borrow<py::object>(points));
        } else {
            return false;
        }
        // Has to follow the points, because mask_arg takes the position of the box from the first
        // one. A mask shape without a "mask" member goes to the JSON route.
        if (record.shape_type == QLatin1String("mask")) {
            PyObject* mask = PyDict_GetItemString(dict, "mask");
            if (!mask)
                return false;
            record.mask = mask_arg(py::reinterpret_borrow<py::object>(mask), record.points);
        }
        // Appended only when every member has been converted, so the vector never holds a
        // half-filled record.
        records.append(std::move(record));
    }
    return true;
}

// None becomes a null QString, which stands for "no type given" in the C++ functions.
QString shape_type_arg(const std::optional<std::string>& shape_type)
{
    return shape_type ? QString::fromStdString(*shape_type) : QString();
}

/// Pauses Python's cyclic garbage collector while a call makes many containers, and restores
/// the state it found when the call ends, also by an exception. A label file of 100,000 polygons
/// makes two million lists, and the collector would walk them over and over as they arrive,
/// taking more time than making them; none of them can be part of a cycle yet.
class CollectorPause
{
public:
    // PyGC_Disable switches the collector off and returns its earlier state in one call. If the
    // user had already run gc.disable(), that state is 0 and the destructor leaves the collector
    // off. The collector is shared by the whole interpreter, so other Python threads run without
    // it too. Both ends need the GIL, so a pause must live outside any block that releases it.
    CollectorPause()
        : _wasEnabled(PyGC_Disable())
    {
    }
    ~CollectorPause()
    {
        if (_wasEnabled)
            PyGC_Enable();
    }
    // A copy would carry the same saved state and switch the collector on again while the original
    // pause still runs.
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    int _wasEnabled;
};

/// How a shape's points come back from a load.
enum class PointsForm
{
    List, ///< a list of [x, y] lists, as in the file
    Numpy, ///< an N × 2 float64 array
};

// The comparison is exact, so "Numpy" or an empty text raises ValueError.
PointsForm points_form_arg(const std::string& form)
{
    if (form == "list")
        return PointsForm::List;
    if (form == "numpy")
        return PointsForm::Numpy;
    throw py::value_error("points must be \"list\" or \"numpy\", not \"" + form + "\"");
}

// points_value copies the whole vector into a NumPy array as one block of doubles. That holds only
// while a QPointF is two doubles without padding, so a Qt whose qreal is float stops the build
// here.
static_assert(sizeof(QPointF) == 2 * sizeof(double), "a point is its two coordinates");

py::object points_value(const QVector<QPointF>& points, PointsForm form)
{
    const auto count = static_cast<py::ssize_t>(points.size());
    if (form == PointsForm::Numpy) {
        py::array_t<double> array({count, py::ssize_t(2)});
        // Without points the array keeps the shape (0, 2) and nothing is copied, since memcpy must
        // not be given a null pointer even for zero bytes.
        if (count)
            std::memcpy(array.mutable_data(), points.constData(), sizeof(QPointF) * static_cast<std::size_t>(count));
        return std::move(array);
    }
    // Straight through the C API: a point is two floats in a list, and pybind11's item proxies
    // would cost more than the objects themselves.
    PyObject* list = PyList_New(count);
    if (!list)
        throw py::error_already_set();
    // Takes over the reference at once, so a throw further down frees the list. Slots not yet
    // filled are null, which the list's clean-up accepts.
    py::object owned = py::reinterpret_steal<py::object>(list);
    for (py::ssize_t i = 0; i < count; ++i) {
        PyObject* xy = PyList_New(2);
        if (!xy)
            throw py::error_already_set();
        // PyList_SET_ITEM takes over the reference to xy. Storing the pair before its numbers
        // exist means that a failure below needs no separate release of it.
        PyList_SET_ITEM(list, i, xy);
        PyObject* x = PyFloat_FromDouble(points[static_cast<int>(i)].x());
        PyObject* y = PyFloat_FromDouble(points[static_cast<int>(i)].y());
        // One of the two may have been made when the other failed, hence the releases that accept
        // null. Once stored in xy, both belong to the list.
        if (!x || !y) {
            Py_XDECREF(x);
            Py_XDECREF(y);
            throw py::error_already_set();
        }
        PyList_SET_ITEM(xy, 0, x);
        PyList_SET_ITEM(xy, 1, y);
    }
    return owned;
}

/// One Python text per distinct label or type: the files repeat a few names thousands of times.
class TextCache
{
public:
    // The first call for a text makes the Python object and later calls hand out another reference
    // to it: 10,000 shapes labelled "car" share one str, which is fine as a str cannot change. Use
    // and destruction both need the GIL.
    py::str operator()(const QString& text)
    {
        auto it = _texts.find(text);
        if (it == _texts.end())
            it = _texts.insert(text, pystr(text));
        return *it;
    }

private:
    QHash<QString, py::str> _texts;
};

/// A keypoints shape's visibilities as a K int64 array.
py::array visibility_value(const QVector<int>& visibility)
{
    const std::vector<std::int64_t> values(visibility.begin(), visibility.end());
    // With no base object given, array_t copies the values, so the local vector may go away on
    // return.
    return py::array_t<std::int64_t>(py::ssize_t(values.size()), values.data());
}

/// A shape record as the dict of its entry in the file: further members first, then label,
/// points, group_id, shape_type and flags, and for keypoints visibility. Keypoints always come
/// as a K x 2 float64 array and a K int64 array.
py::dict shape_dict(const ShapeRecord& shape, PointsForm form, TextCache& texts)
{
    // The keys every entry has, made once: a key made per entry costs as much as its value.
    static const struct
    {
        // Each call returns a new reference, which this static struct keeps for the life of the
        // process. The set helper below can therefore use the keys without counting.
        PyObject* label = PyUnicode_InternFromString("label");
        PyObject* points = PyUnicode_InternFromString("points");
        PyObject* group_id = PyUnicode_InternFromString("group_id");
        PyObject* shape_type = PyUnicode_InternFromString("shape_type");
        PyObject* flags = PyUnicode_InternFromString("flags");
    } keys;
    py::dict dict;
    // PyDict_SetItem takes references of its own, so temporaries can be passed as values.
    const auto set = [&dict](PyObject* key, const py::object& value) {
        if (PyDict_SetItem(dict.ptr(), key, value.ptr()) != 0)
            throw py::error_already_set();
    };
    // The further members go in first, so the record's own fields win: a further member named
    // "label" would keep its place in the dict but get the value set below.
    for (const auto& [key, value] : shape.other_data.items())
        dict[py::str(key)] = from_json(value);
    set(keys.label, texts(shape.label));
    const bool keypoints = shape.shape_type == QLatin1String("keypoints");
    set(keys.points, points_value(shape.points, keypoints ? PointsForm::Numpy : form));
    set(keys.group_id, shape.group_id ? py::object(py::int_(*shape.group_id)) : py::object(py::none()));
    set(keys.shape_type, texts(shape.shape_type));
    set(keys.flags, shape.flags.empty() ? py::object(py::dict()) : from_json(shape.flags));
    // A loaded mask is a boolean array of its box, not the Base64 text. masks_as_text makes the
    // way back when such a dict is saved.
    if (shape.shape_type == QLatin1String("mask"))
        dict["mask"] = to_numpy(shape.mask.toMat(), py::dtype("bool"));
    if (keypoints)
        dict["visibility"] = visibility_value(shape.visibility);
    return dict;
}

py::dict load_label_file(const py::object& filename, const std::string& points)
{
    // Checked before anything is read, so a wrong points argument fails at once, whatever the file
    // holds.
    const PointsForm form = points_form_arg(points);
    const QString path = path_arg(filename);
    LabelFile file;
    {
        // Covers only the C++ read, because everything after it makes Python objects. If load
        // throws, unwinding this block takes the GIL back before the exception reaches the
        // translator.
        py::gil_scoped_release nogil;
        file.load(path);
    }
    const CollectorPause pause;
    TextCache texts;
    // Made at full length with empty slots, which the loop fills in file order.
    py::list shapes(static_cast<std::size_t>(file.shapes.size()));
    for (int i = 0; i < file.shapes.size(); ++i)
        shapes[static_cast<std::size_t>(i)] = shape_dict(file.shapes[i], form, texts);
    py::dict fields;
    fields["filename"] = pystr(path);
    fields["flags"] = from_json(file.flags);
    fields["shapes"] = shapes;
    // None marks a field the file does not have, which keeps it apart from an empty value. The
    // same goes for page and image_data.
    fields["image_path"] = file.imagePath ? py::object(pystr(*file.imagePath)) : py::object(py::none());
    fields["page"] = file.page ? py::object(py::int_(*file.page)) : py::object(py::none());
    fields["image_data"] = file.imageData ? py::object(pybytes(*file.imageData)) : py::object(py::none());
    fields["other_data"] = from_json(file.otherData);
    return fields;
}

// All arguments are converted and checked with the GIL held before save runs, so a wrong type or
// page leaves the target file untouched.
void save_label_file(const py::object& filename, const py::object& shapes, const py::object& image_path,
    std::optional<int> image_height, std::optional<int> image_width, const py::object& image_data,
    const py::object& other_data, const py::object& flags, std::optional<int> page)
{
    const QString path = path_arg(filename);
    // Pages count from 1 here, as they are stored in the label file, whereas load_image_array
    // counts them from 0.
    if (page && *page < 1)
        throw py::value_error("page must be a page number from 1");
    const CollectorPause pause; // NumPy points become lists on the way
    // Mask arrays must become text before the general conversion, since the file stores them as
    // PNG. Something that is no list passes masks_as_text unchanged and is refused by the test
    // that follows.
    const Json shape_entries = to_json(masks_as_text(shapes));
    if (!shape_entries.is_array())
        throw py::type_error("shapes must be a list of shape entries");
    const QString stored_path = path_arg(image_path);
    std::optional<QByteArray> data;
    if (!image_data.is_none())
        data = bytes_arg(image_data);
    const Json other = to_json(other_data);
    const Json flag_map = to_json(flags);
    // None is accepted as "no further members"; a list or a number is not.
    if (!other.is_null() && !other.is_object())
        throw py::type_error("other_data must be a dict or None");
    if (!flag_map.is_null() && !flag_map.is_object())
        throw py::type_error("flags must be a dict or None");
    try {
        py::gil_scoped_release nogil;
        LabelFile().save(path, shape_entries, stored_path, image_height, image_width, data, other, flag_map, page);
    } catch (const std::logic_error& e) { // an other_data key that would replace one of the file's own
        throw py::value_error(e.what());
    }
}

// Only a missing value becomes None; present but empty data still gives a bytes object.
py::object optional_bytes(const std::optional<QByteArray>& bytes)
{
    return bytes ? py::object(pybytes(*bytes)) : py::object(py::none());
}

// The Mat is passed by value, which copies only its header: the pixels are shared by reference
// count.
py::array array_result(cv::Mat mat)
{
    return to_numpy(mat);
}

py::array mask_result(const cv::Mat& mask)
{
    return to_numpy(mask, py::dtype("bool"));
}

/// A label image for lblsave: 64-bit and unsigned 32-bit integers, which OpenCV has no type for,
/// become 32-bit with saturation, so that a value out of range stays out of range.
cv::Mat label_image_arg(const py::object& lbl, py::object& keep)
{
    py::array array = py::array::ensure(lbl);
    if (!array)
        throw py::type_error("lbl must be an array");
    const char kind = array.dtype().kind();
    // Selects int64, uint32 and uint64; int32, the smaller integers and other kinds go on as they
    // are. An int64 value of 2**32 + 5 would become the valid label 5 by a plain cast. Clipped, it
    // becomes 2147483647, which lblsave refuses, while -1 stays -1.
    if ((kind == 'i' || kind == 'u') && array.itemsize() >= 4 && !(kind == 'i' && array.itemsize() == 4)) {
        // numpy.clip is looked up once, and its reference is kept for good, like those of the
        // error classes.
        static const py::handle clip = py::object(py::module_::import("numpy").attr("clip")).release();
        array = clip(array, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).attr("astype")("int32");
    }
    // The local array goes away on return while the Mat is still to be used, which is why keep
    // belongs to the caller.
    return to_mat(array, keep);
}

} // namespace

PYBIND11_MODULE(_markora, m)
{
    m.doc() = "Compiled part of the markora package; import markora instead.";
    m.attr("__version__") = MARKORA_VERSION;
    // File names that are not valid UTF-8 reach Qt byte for byte, as Python passes them.
    keep_file_names_byte_exact();

    // pybind11 asks its translators in turn, the newest first. An exception matching neither catch
    // leaves this lambda and reaches the next one, so std::runtime_error still becomes
    // RuntimeError by pybind11's own rules.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const CheckFailed& e) {
            raise_check_failed(e);
        } catch (const LabelFileError& e) {
            PyErr_SetString(errors().label_file_error.ptr(), e.what());
        }
    });

    add_exchange_functions(m);

    // ---- Label files ----
    m.def("load_label_file", &load_label_file, py::arg("filename"), py::arg("points") = "list",
        "Reads a label file; returns its fields as a dict (filename, flags, shapes, image_path, "
        "image_data, other_data). Each shape's points are a list of [x, y] lists, or with "
        "points=\"numpy\" an N x 2 float64 array. Raises LabelFileError.");
    m.def("save_label_file", &save_label_file, py::arg("filename"), py::arg("shapes"), py::arg("image_path"),
        py::arg("image_height"), py::arg("image_width"), py::arg("image_data") = py::none(),
        py::arg("other_data") = py::none(), py::arg("flags") = py::none(), py::arg("page") = py::none(),
        "Writes a label file atomically. Raises LabelFileError.");
    m.def(
        "load_image_file",
        [](const py::object& filename) {
            const QString path = path_arg(filename);
            // Declared outside the block because the Python bytes are made from it after the GIL
            // is back. The path is converted before the block for the same reason: no Python
            // object may be touched inside. The functions below follow this pattern.
            std::optional<QByteArray> data;
            {
                py::gil_scoped_release nogil;
                data = LabelFile::load_image_file(path);
            }
            return optional_bytes(data);
        },
        py::arg("filename"),
        "The image file as encoded bytes turned upright by its EXIF orientation: JPEG for a .jpg or\n"
        ".jpeg name, PNG otherwise. None (and an error in the log) when it cannot be read.");
    m.def(
        "load_image_array",
        [](const py::object& filename, int page) {
            const QString path = path_arg(filename);
            NativeImage native;
            {
                py::gil_scoped_release nogil;
                // A default NativeImage has no pixels, so a file not meant for the native decoder
                // and one it could not read both reach the fallback below.
                native = wants_native_decode(path) ? decode_native_image(path, page) : NativeImage();
                if (native.pixels.empty()) {
                    // The fallback knows no pages and can only serve page 0. The message counts
                    // from 1: page=2 reports that there is no page 3.
                    if (page != 0)
                        throw std::runtime_error("the image has no page " + std::to_string(page + 1));
                    // load_image_file returns encoded bytes, already turned upright, so they are
                    // decoded once more here to get the pixels.
                    const std::optional<QByteArray> data = LabelFile::load_image_file(path);
                    if (!data)
                        throw LabelFileError("Failed opening image file: " + path.toStdString());
                    native.pixels = img_data_to_arr(*data);
                }
            }
            // The Mat's own type does not say that its 32-bit samples are unsigned, so the flag
            // travels beside it and selects the NumPy type.
            return native.unsigned32 ? to_numpy(native.pixels, py::dtype::of<std::uint32_t>())
                                     : to_numpy(native.pixels);
        },
        py::arg("filename"), py::arg("page") = 0,
        "The image file's pixels in its own sample type and channels: height × width, or height ×\n"
        "width × channels (uint8, uint16, int32, uint32, float32…); `page` (from 0) of a multi-page\n"
        "TIFF. Raises LabelFileError when it cannot be read, RuntimeError for a page it lacks.");
    m.def(
        "image_page_count",
        [](const py::object& filename) {
            const QString path = path_arg(filename);
            // May last to the end of the function, since the result is a plain C++ number.
            // pybind11 turns it into a Python int after this guard has taken the GIL back.
            py::gil_scoped_release nogil;
            return native_page_count(path);
        },
        py::arg("filename"), "The number of pages of a TIFF of several pages of one size; 1 otherwise.");
    m.def(
        "is_label_file", [](const py::object& filename) { return LabelFile::is_label_file(path_arg(filename)); },
        py::arg("filename"), "True when the file name's extension, in lower case, is .json.");
    m.def(
        "check_image_height_and_width",
        [](const std::string& image_data, std::optional<int> height, std::optional<int> width) {
            py::gil_scoped_release nogil;
            return LabelFile::_check_image_height_and_width(QString::fromStdString(image_data), height, width);
        },
        py::arg("image_data"), py::arg("image_height"), py::arg("image_width"),
        "(height, width) of the Base64 image data, corrected to the actual image; a mismatch is\n"
        "logged. None stays None. Raises LabelFileError when the data is no image.");

    // ---- Image data helpers ----
    m.def(
        "img_data_to_arr",
        [](const py::object& img_data) {
            const QByteArray data = bytes_arg(img_data);
            cv::Mat arr;
            {
                py::gil_scoped_release nogil;
                arr = img_data_to_arr(data);
            }
            return array_result(arr);
        },
        py::arg("img_data"),
        "The pixel array of encoded image data: height × width for grey and palette images (the\n"
        "palette indices), height × width × 3 (RGB) or × 4 (RGBA) otherwise; uint8 or uint16. A TIFF\n"
        "of more than 8 bits, of floats or of other channel counts gives its own samples and channels\n"
        "(the first page).");
    m.def(
        "img_b64_to_arr",
        [](const py::object& img_b64) {
            // Base64 is ASCII, so Latin-1 gives exactly one byte per character of a str; a bytes
            // argument is used as it is.
            const QByteArray text = PyUnicode_Check(img_b64.ptr())
                ? qstring(py::reinterpret_borrow<py::str>(img_b64)).toLatin1()
                : bytes_arg(img_b64);
            cv::Mat arr;
            {
                py::gil_scoped_release nogil;
                arr = img_b64_to_arr(text);
            }
            return array_result(arr);
        },
        py::arg("img_b64"),
        "The pixel array of Base64 image data (str or bytes); characters outside the alphabet,\n"
        "such as line breaks, are skipped.");
    m.def(
        "img_arr_to_b64",
        [](const py::object& img_arr) {
            // Kept outside the block below, because a Python reference may only be dropped while
            // the GIL is held.
            py::object keep;
            const cv::Mat arr = to_mat(img_arr, keep);
            QByteArray b64;
            {
                py::gil_scoped_release nogil;
                b64 = img_arr_to_b64(arr);
            }
            return pybytes(b64);
        },
        py::arg("img_arr"),
        "The array encoded as PNG, then Base64 with a line feed after every 76 characters and\n"
        "after the last line (ASCII bytes).");
    m.def(
        "img_arr_to_data",
        [](const py::object& img_arr) {
            py::object keep;
            const cv::Mat arr = to_mat(img_arr, keep);
            QByteArray data;
            {
                py::gil_scoped_release nogil;
                data = img_pil_to_data(img_arr_to_pil(arr));
            }
            return pybytes(data);
        },
        py::arg("img_arr"), "The array encoded as PNG bytes (for LabelFile.save's image_data).");
    m.def(
        "img_data_to_png_data",
        [](const py::object& img_data) {
            const QByteArray data = bytes_arg(img_data);
            QByteArray png;
            {
                py::gil_scoped_release nogil;
                png = img_data_to_png_data(data);
            }
            return pybytes(png);
        },
        py::arg("img_data"), "The image decoded and encoded again as PNG.");
    m.def(
        "exif_orientation",
        [](const py::object& img_data) {
            const QByteArray data = bytes_arg(img_data);
            py::gil_scoped_release nogil;
            return exif_orientation(data);
        },
        py::arg("img_data"), "The EXIF Orientation value (1-8 …) of encoded image data, or None.");
    m.def(
        "apply_exif_orientation",
        [](const py::object& img_data) {
            const QByteArray data = bytes_arg(img_data);
            cv::Mat arr;
            {
                py::gil_scoped_release nogil;
                // The encoded bytes are passed a second time beside the decoded image, because the
                // orientation is read from them and not from the pixels.
                arr = img_pil_to_arr(apply_exif_orientation(img_data_to_pil(data), data));
            }
            return array_result(arr);
        },
        py::arg("img_data"), "The pixel array of encoded image data turned upright by its EXIF orientation.");
    m.def(
        "apply_orientation",
        [](const py::object& img_arr, std::optional<int> orientation) {
            py::object keep;
            const cv::Mat in = to_mat(img_arr, keep);
            cv::Mat arr;
            {
                py::gil_scoped_release nogil;
                arr = img_pil_to_arr(apply_orientation(img_arr_to_pil(in), orientation));
            }
            return array_result(arr);
        },
        py::arg("img_arr"), py::arg("orientation"),
        "A new pixel array turned upright for an EXIF orientation value 1-8; any other value (or\n"
        "None) gives an equal copy.");

    // ---- Shape rasterisation and label images ----
    m.def(
        "shape_to_mask",
        [](const py::object& img_shape, const py::object& points, std::optional<std::string> shape_type, int line_width,
            int point_size) {
            const ImgShape size = img_shape_arg(img_shape);
            const QVector<QPointF> pts = points_arg(points);
            const QString type = shape_type_arg(shape_type);
            cv::Mat mask;
            {
                py::gil_scoped_release nogil;
                mask = shape_to_mask(size, pts, type, line_width, point_size);
            }
            return mask_result(mask);
        },
        py::arg("img_shape"), py::arg("points"), py::arg("shape_type") = py::none(), py::arg("line_width") = 10,
        py::arg("point_size") = 5,
        "The boolean mask (height × width) of one shape, inside and outline included. img_shape\n"
        "starts with height and width; points are [x, y] pairs or an N × 2 array. A point count\n"
        "that does not fit the shape type raises CheckFailed.");
    m.def(
        "polygons_to_mask",
        [](const py::object& img_shape, const py::object& polygons, std::optional<std::string> shape_type) {
            const ImgShape size = img_shape_arg(img_shape);
            const QVector<QPointF> pts = points_arg(polygons);
            const QString type = shape_type_arg(shape_type);
            cv::Mat mask;
            {
                py::gil_scoped_release nogil;
                mask = polygons_to_mask(size, pts, type);
            }
            return mask_result(mask);
        },
        py::arg("img_shape"), py::arg("polygons"), py::arg("shape_type") = py::none(),
        "Deprecated: shape_to_mask with the default line width and point size; logs a warning.");
    m.def(
        "shapes_to_label",
        [](const py::object& img_shape, const py::object& shapes, const py::dict& label_name_to_value) {
            const ImgShape size = img_shape_arg(img_shape);
            QVector<ShapeRecord> records;
            // The fast route either converts every shape or gives up. If it gives up, all shapes
            // go through JSON and records is not used; otherwise entries stays null. Errors in the
            // shapes are reported before errors in the label map.
            const bool plain = records_arg(shapes, records);
            const Json entries = plain ? Json() : to_json(masks_as_text(shapes));
            const LabelNameToValue values = label_map_arg(label_name_to_value);
            std::pair<cv::Mat, cv::Mat> labels;
            try {
                py::gil_scoped_release nogil;
                labels = plain ? shapes_to_label(size, records, values) : shapes_to_label(size, entries, values);
            } catch (const std::out_of_range& e) {
                // pybind11 would turn std::out_of_range into IndexError; a label missing from a
                // dict is a KeyError to Python callers.
                throw py::key_error(e.what());
            }
            return py::make_tuple(array_result(labels.first), array_result(labels.second));
        },
        py::arg("img_shape"), py::arg("shapes"), py::arg("label_name_to_value"),
        "The class and instance label images (int32, height × width) of shapes as they stand in a\n"
        "label file (dicts with label, points and optionally group_id and shape_type). Later shapes\n"
        "win where shapes overlap; instances are numbered from 1 by first appearance of\n"
        "(label, group_id), a shape without group being an instance of its own. A label missing\n"
        "from label_name_to_value raises KeyError.");
    m.def(
        "markora_shapes_to_label",
        [](const py::object& img_shape, const py::object& shapes) {
            const ImgShape size = img_shape_arg(img_shape);
            const Json entries = to_json(masks_as_text(shapes));
            std::pair<cv::Mat, LabelNameToValue> result;
            {
                py::gil_scoped_release nogil;
                result = markora_shapes_to_label(size, entries);
            }
            return py::make_tuple(array_result(result.first), label_map_dict(result.second));
        },
        py::arg("img_shape"), py::arg("shapes"),
        "Deprecated: the class label image and the map it built (_background_ → 0, then labels by\n"
        "first appearance); logs a warning.");
    m.def(
        "masks_to_bboxes",
        [](const py::object& masks) {
            const py::array array = py::array::ensure(masks);
            if (!array)
                throw py::type_error("masks must be an array");
            if (array.ndim() != 3)
                throw py::value_error("masks.ndim must be 3, but it is " + std::to_string(array.ndim()));
            // Only true booleans pass: a uint8 array of 0 and 1 is refused, not converted.
            if (array.dtype().kind() != 'b')
                throw py::value_error("masks.dtype must be bool type, but it is " + dtype_name(array));
            // A sliced or transposed stack is copied into one gapless block, which the Mat below
            // needs because it is given sizes but no strides.
            const auto contiguous = py::array_t<bool, py::array::c_style>::ensure(array);
            const int sizes[] = {
                static_cast<int>(array.shape(0)), static_cast<int>(array.shape(1)), static_cast<int>(array.shape(2))};
            // The Mat borrows the memory of contiguous, which therefore has to outlive it. One
            // bool is one byte, matching CV_8UC1. The const_cast is there because this constructor
            // takes a pointer to non-const data.
            const cv::Mat stack(3, sizes, CV_8UC1, const_cast<bool*>(contiguous.data()));
            cv::Mat boxes;
            {
                py::gil_scoped_release nogil;
                boxes = masks_to_bboxes(stack);
            }
            // Zero masks give an empty Mat without four columns. Returning the shape (0, 4) lets
            // callers index the columns in that case too.
            if (boxes.empty())
                return py::array(py::dtype::of<float>(), std::vector<py::ssize_t> {0, 4});
            return array_result(boxes);
        },
        py::arg("masks"),
        "Boxes (y1, x1, y2, x2) of N boolean masks (N × height × width) as an N × 4 float32 array;\n"
        "y2 and x2 lie just past the last row and column. A mask without true pixels raises\n"
        "ValueError.");
    m.def(
        "lblsave",
        [](const py::object& filename, const py::object& lbl) {
            const QString path = path_arg(filename);
            py::object keep;
            const cv::Mat mat = label_image_arg(lbl, keep);
            QString written;
            {
                py::gil_scoped_release nogil;
                written = lblsave(path, mat);
            }
            return path_result(written);
        },
        py::arg("filename"), py::arg("lbl"),
        "Writes an integer label image (values -1 to 254; -1 is stored as 255) as a palette PNG in\n"
        "the label colours, appending .png unless the name ends in exactly .png. Returns the file\n"
        "name written; values out of range raise ValueError.");
    m.def(
        "assert_labelfile_sanity",
        [](const py::object& filename) {
            const QString path = path_arg(filename);
            try {
                py::gil_scoped_release nogil;
                assert_labelfile_sanity(path);
            } catch (const std::out_of_range& e) {
                // The same change as in shapes_to_label: left alone, the missing member would
                // surface as IndexError.
                throw py::key_error(e.what());
            }
        },
        py::arg("filename"),
        "Returns None when the label file is consistent with its image; otherwise raises\n"
        "CheckFailed (its reason attribute says which condition failed), or KeyError naming a\n"
        "missing imageHeight or imageWidth.");
    m.def(
        "label_colormap",
        [] {
            const ColorMap& map = label_colormap();
            // Giving a base, even None, makes NumPy use this memory without a copy and without an
            // owner, so the table must live as long as the process. The strides are 3 bytes per
            // entry and 1 per channel: the green of entry 2 is byte 7.
            py::array array(py::dtype::of<std::uint8_t>(), std::vector<py::ssize_t> {256, 3},
                std::vector<py::ssize_t> {3, 1}, map.data()->data(), py::none());
            // The array is a view of the C++ table itself, so a write from Python would change the
            // colours for every other user of it.
            array.attr("setflags")(py::arg("write") = false);
            return array;
        },
        "The label colour map: a read-only 256 × 3 uint8 array of RGB colours, entry 0 black.");
    m.def(
        "distance", [](std::pair<double, double> p) { return distance(QPointF(p.first, p.second)); }, py::arg("p"),
        "Euclidean length of the point p taken as a vector.");
    m.def(
        "distancetoline",
        [](std::pair<double, double> point, std::pair<std::pair<double, double>, std::pair<double, double>> line) {
            return distancetoline(QPointF(point.first, point.second),
                {QPointF(line.first.first, line.first.second), QPointF(line.second.first, line.second.second)});
        },
        py::arg("point"), py::arg("line"), "Distance from point to the segment line = (p1, p2).");

    // ---- Label images export, as markora-dataset export writes it ----
    m.def(
        "read_labels", [](const py::object& path) { return label_map_dict(read_labels(path_arg(path))); },
        py::arg("path"), "The class map of a labels file: one class name per line, the first the background (0).");
    m.def(
        "save_labels_txt",
        [](const py::object& path, const py::dict& label_name_to_value) {
            const QString file = path_arg(path);
            // The dict is read and the text built while the GIL is held; only the file write runs
            // without it.
            const QByteArray text = labels_text(label_map_arg(label_name_to_value));
            py::gil_scoped_release nogil;
            write_atomically(file, text);
        },
        py::arg("path"), py::arg("label_name_to_value"),
        "Writes a class map in the labels.txt form (\"VALUE NAME\" lines in value order).");
    m.def(
        "label_images_folder",
        [](const py::object& filename, const py::object& out) {
            return path_result(output_folder(QDir(path_arg(out)), path_arg(filename)));
        },
        py::arg("filename"), py::arg("out"),
        "The folder export_label_images writes a label file's outputs to: its name without the last\n"
        "extension, inside out. Raises RuntimeError when the name gives no usable folder name.");
    m.def(
        "export_label_images",
        [](const py::object& filename, const py::object& out, const py::dict& label_name_to_value,
            const std::optional<std::string>& labels_source, int png_level) {
            const QString file = path_arg(filename);
            const QDir target(path_arg(out));
            const LabelNameToValue labels = label_map_arg(label_name_to_value);
            // Tested before export_label_images is called, so a bad level writes nothing.
            if (png_level < MIN_PNG_LEVEL || png_level > MAX_PNG_LEVEL)
                throw py::value_error("png_level must be 0 to 9, not " + std::to_string(png_level));
            LabelImageOptions options;
            options.png_level = png_level;
            // A map separate from the argument: the caller's dict is not changed. To keep class
            // values the same over several files, pass the returned dict to the next call.
            LabelNameToValue result;
            {
                py::gil_scoped_release nogil;
                result = export_label_images(file, target, labels, labels_source.value_or(std::string()), options);
            }
            return label_map_dict(result);
        },
        py::arg("filename"), py::arg("out"), py::arg("label_name_to_value"), py::arg("labels_source") = py::none(),
        py::arg("png_level") = DEFAULT_PNG_LEVEL,
        "Writes out/NAME/image.png, class.png, instance.png and labels.txt for one label file, as\n"
        "markora-dataset export does. Labels missing from label_name_to_value are appended, unless\n"
        "labels_source names the fixed labels file: then they fail the file. Returns the class map\n"
        "with the file's labels. A refused file raises an exception and writes nothing. png_level is\n"
        "the zlib level of the PNGs, 0 to 9; the pixels are the same at every level.");
}
