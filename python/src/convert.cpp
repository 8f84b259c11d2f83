/*
 * Turns Python values into the library's types and back; the binding code calls it at the edge of
 * each exported function. JSON goes through two recursive walks, and to_json leaves whatever it
 * has no direct branch for to NumPy's tolist() or item() and then walks the result. Text and paths
 * pass through UTF-8 or os.fsencode bytes with explicit lengths, so embedded NUL characters
 * survive in text. Pixel arrays share memory where the layout permits, so each direction has an
 * owner that keeps the buffer alive: a capsule for arrays made from matrices, the caller's `keep`
 * for matrices made from arrays. Everything here touches Python objects and needs the GIL.
 */
#include "convert.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace markora::python {

namespace {

// Deeper nesting than this is no label file; the limit keeps a self-referencing list from
// exhausting the stack.
constexpr int MAX_DEPTH = 256;

namespace {

/// A float64 or float32 array of one or two dimensions as the nested lists tolist() would
/// give, read from its buffer; nothing for any other array, which goes through tolist().
std::optional<Json> float_array_json(const py::array& array)
{
    // Foreign byte order, integers, float16 and zero-dimensional arrays are turned away here,
    // because the reads below copy raw bytes as a native double or float.
    const py::dtype type = array.dtype();
    if (type.kind() != 'f' || (type.itemsize() != 8 && type.itemsize() != 4) || array.ndim() < 1 || array.ndim() > 2
        || !type.attr("isnative").cast<bool>())
        return std::nullopt;
    const auto rows = array.shape(0);
    const auto columns = array.ndim() == 2 ? array.shape(1) : 1;
    // Strides are signed byte distances, so slices and reversed views read correctly without a
    // copy. In a packed 3 × 2 float64 array they are 16 and 8, which puts element (2, 1) at byte 2
    // * 16 + 1 * 8 = 40.
    const auto rowStride = array.strides(0);
    const auto columnStride = array.ndim() == 2 ? array.strides(1) : 0;
    const auto* bytes = static_cast<const char*>(array.data());
    const auto at = [&](py::ssize_t row, py::ssize_t column) {
        const char* place = bytes + row * rowStride + column * columnStride;
        if (type.itemsize() == 8) {
            double value = 0;
            // memcpy instead of a pointer cast, because a NumPy buffer need not be aligned for its
            // element type.
            std::memcpy(&value, place, sizeof value);
            return value;
        }
        float value = 0;
        std::memcpy(&value, place, sizeof value);
        // Widening is exact and gives what tolist() gives: a float32 0.1 becomes
        // 0.10000000149011612.
        return static_cast<double>(value);
    };
    Json result = Json::array();
    // Working on the underlying vector allows reserving the space once and appending without a
    // type check for each value.
    auto& values = result.get_ref<Json::array_t&>();
    values.reserve(static_cast<std::size_t>(rows));
    for (py::ssize_t row = 0; row < rows; ++row) {
        if (array.ndim() == 1) {
            values.emplace_back(at(row, 0));
            continue;
        }
        Json inner = Json::array();
        auto& items = inner.get_ref<Json::array_t&>();
        items.reserve(static_cast<std::size_t>(columns));
        for (py::ssize_t column = 0; column < columns; ++column)
            items.emplace_back(at(row, column));
        values.push_back(std::move(inner));
    }
    return result;
}

} // namespace

Json to_json(py::handle value, int depth)
{
    // The outermost value has depth 0, so depth 256 still passes and 257 raises. The tolist() and
    // item() detours count as levels too, which bounds an object whose item() keeps returning such
    // an object.
    if (depth > MAX_DEPTH)
        throw py::value_error("the value is nested more than " + std::to_string(MAX_DEPTH) + " levels deep");
    PyObject* obj = value.ptr();
    if (obj == Py_None)
        return nullptr;
    // Must come before the integer test: Python's bool is a subclass of int, and True would
    // otherwise be written as 1.
    if (PyBool_Check(obj))
        return obj == Py_True;
    if (PyLong_Check(obj)) {
        // The flag becomes 1 above the signed range and -1 below it. 2**63 sets 1 and is tried
        // again as unsigned, where it fits; 2**64 fails there as well; -2**63 - 1 goes straight to
        // the error.
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        if (!overflow)
            return v;
        if (overflow > 0) {
            const unsigned long long u = PyLong_AsUnsignedLongLong(obj);
            if (!PyErr_Occurred())
                return u;
            // The failed conversion left an OverflowError pending. It has to go before more Python
            // code runs, here the str() call for the message.
            PyErr_Clear();
        }
        throw py::value_error("the integer " + py::str(value).cast<std::string>() + " does not fit 64 bits");
    }
    // Also takes subclasses of float, numpy.float64 among them, so those scalars never reach the
    // item() branch.
    if (PyFloat_Check(obj))
        return PyFloat_AS_DOUBLE(obj);
    if (PyUnicode_Check(obj)) {
        Py_ssize_t size = 0;
        // The text stays owned by the Python string and is copied below. A string with a lone
        // surrogate has no UTF-8 form; the Python error for it is passed on.
        const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
        if (!text)
            throw py::error_already_set();
        return std::string(text, static_cast<std::size_t>(size));
    }
    if (PyDict_Check(obj)) {
        Json object = Json::object();
        PyObject* key = nullptr;
        PyObject* item = nullptr;
        Py_ssize_t pos = 0;
        // Key and item are borrowed references, so nothing is released here.
        while (PyDict_Next(obj, &pos, &key, &item)) {
            if (!PyUnicode_Check(key))
                throw py::type_error("dictionary keys must be text, not " + std::string(Py_TYPE(key)->tp_name));
            Py_ssize_t size = 0;
            const char* text = PyUnicode_AsUTF8AndSize(key, &size);
            if (!text)
                throw py::error_already_set();
            object[std::string(text, static_cast<std::size_t>(size))] = to_json(item, depth + 1);
        }
        return object;
    }
    if (PyList_Check(obj) || PyTuple_Check(obj)) {
        // Straight through the C API: a label file's points are millions of short lists, and
        // pybind11's iteration would cost more than the values it reads.
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(obj);
        PyObject** items = PySequence_Fast_ITEMS(obj);
        Json array = Json::array();
        auto& values = array.get_ref<Json::array_t&>();
        values.reserve(static_cast<std::size_t>(size));
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject* item = items[i];
            // Plain floats skip the recursive call, since coordinates are the bulk of the data.
            // Subclasses of float take the ordinary route and end up as the same number.
            if (PyFloat_CheckExact(item))
                values.emplace_back(PyFloat_AS_DOUBLE(item));
            else
                values.push_back(to_json(item, depth + 1));
        }
        return array;
    }
    // NumPy arrays become nested lists and NumPy scalars Python scalars.
    if (py::isinstance<py::array>(value)) {
        if (std::optional<Json> floats = float_array_json(py::reinterpret_borrow<py::array>(value)))
            return std::move(*floats);
        // Integer and boolean arrays come back as nested lists, a zero-dimensional array as a
        // single Python scalar; either is then handled by the branches above.
        return to_json(value.attr("tolist")(), depth + 1);
    }
    // Reached by scalars that are no Python int, float or str, such as numpy.int64 or
    // numpy.float32.
    if (py::hasattr(value, "dtype") && py::hasattr(value, "item"))
        return to_json(value.attr("item")(), depth + 1);
    throw py::type_error(
        "a value of type " + std::string(Py_TYPE(obj)->tp_name) + " cannot be written to a label file");
}

// Maps a NumPy element type to OpenCV's depth, or -1 where there is no entry (int64, uint32,
// float16), which to_mat reports as a TypeError. Byte order is not looked at here; to_mat converts
// that later.
int cv_depth(const py::dtype& dtype)
{
    const char kind = dtype.kind();
    const auto size = dtype.itemsize();
    // NumPy stores a bool as one byte of 0 or 1, so it can be read as 8-bit pixels in place.
    if (kind == 'b')
        return CV_8U;
    if (kind == 'u' && size == 1)
        return CV_8U;
    if (kind == 'u' && size == 2)
        return CV_16U;
    if (kind == 'i' && size == 1)
        return CV_8S;
    if (kind == 'i' && size == 2)
        return CV_16S;
    if (kind == 'i' && size == 4)
        return CV_32S;
    if (kind == 'f' && size == 4)
        return CV_32F;
    if (kind == 'f' && size == 8)
        return CV_64F;
    return -1;
}

// The way back from cv_depth, except that a bool array returns as uint8: the matrix no longer
// knows it was a mask. Callers who want bool pass the dtype to the two-argument to_numpy.
py::dtype numpy_dtype(int depth)
{
    switch (depth) {
    case CV_8U:
        return py::dtype::of<std::uint8_t>();
    case CV_8S:
        return py::dtype::of<std::int8_t>();
    case CV_16U:
        return py::dtype::of<std::uint16_t>();
    case CV_16S:
        return py::dtype::of<std::int16_t>();
    case CV_32S:
        return py::dtype::of<std::int32_t>();
    case CV_32F:
        return py::dtype::of<float>();
    case CV_64F:
        return py::dtype::of<double>();
    default:
        throw py::type_error("an array of OpenCV depth " + std::to_string(depth) + " has no NumPy type here");
    }
}

} // namespace

Json to_json(py::handle value)
{
    return to_json(value, 0);
}

py::object from_json(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return py::none();
    case Json::value_t::boolean:
        return py::bool_(value.get<bool>());
    case Json::value_t::number_integer:
        return py::int_(value.get<std::int64_t>());
    // Kept apart from the signed case so that values above 2**63 - 1 do not turn negative.
    case Json::value_t::number_unsigned:
        return py::int_(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return py::float_(value.get<double>());
    case Json::value_t::string:
        return py::str(value.get_ref<const std::string&>());
    case Json::value_t::binary:
        return py::bytes(std::string(value.get_binary().begin(), value.get_binary().end()));
    case Json::value_t::array: {
        // The list is created at its full length with empty slots, and the loop has to fill each
        // of them before the list is handed out.
        py::list list(value.size());
        std::size_t i = 0;
        for (const Json& item : value)
            list[i++] = from_json(item);
        return std::move(list);
    }
    case Json::value_t::object: {
        py::dict dict;
        for (const auto& [key, item] : value.items())
            dict[py::str(key)] = from_json(item);
        return std::move(dict);
    }
    }
    return py::none();
}

LabelNameToValue label_map_arg(const py::dict& map)
{
    LabelNameToValue result;
    for (const auto& [key, value] : map) {
        if (!PyUnicode_Check(key.ptr()))
            throw py::type_error("label_name_to_value keys must be text");
        // PyNumber_Index accepts int and objects with __index__, such as NumPy integers, but
        // refuses a float like 1.0 rather than cutting it down.
        const py::int_ number(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
        if (!number)
            throw py::error_already_set();
        result[qstring(py::reinterpret_borrow<py::str>(key))] = number.cast<int>();
    }
    return result;
}

/// The class map as a dict in value order.
py::dict label_map_dict(const LabelNameToValue& map)
{
    // The value stands first in the pair so that plain pair comparison sorts by it, with the name
    // deciding ties. {cat: 2, dog: 1} comes out as dog, cat, since a Python dict keeps insertion
    // order.
    std::vector<std::pair<int, QString>> by_value;
    for (const auto& [name, value] : map)
        by_value.emplace_back(value, name);
    std::sort(by_value.begin(), by_value.end());
    py::dict dict;
    for (const auto& [value, name] : by_value)
        dict[pystr(name)] = value;
    return dict;
}

QString path_arg(py::handle path)
{
    // The bytes the system knows the file by (undecodable bytes came to Python as surrogate
    // escapes); Qt's codec, made byte exact at import, gives the same file back.
    // Never freed: a static object would be released after the interpreter has finished.
    static const py::handle fsencode = py::object(py::module_::import("os").attr("fsencode")).release();
    const py::bytes bytes = fsencode(path);
    return QFile::decodeName(bytes_arg(bytes));
}

py::str path_result(const QString& path)
{
    // Held as a released handle for the same reason as fsencode in path_arg.
    static const py::handle fsdecode = py::object(py::module_::import("os").attr("fsdecode")).release();
    return fsdecode(pybytes(QFile::encodeName(path)));
}

QString qstring(const py::str& text)
{
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!utf8)
        throw py::error_already_set();
    return QString::fromUtf8(utf8, static_cast<int>(size));
}

py::str pystr(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return py::str(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

py::bytes pybytes(const QByteArray& bytes)
{
    return py::bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray bytes_arg(py::handle data)
{
    if (PyBytes_Check(data.ptr())) {
        char* buffer = nullptr;
        Py_ssize_t size = 0;
        PyBytes_AsStringAndSize(data.ptr(), &buffer, &size);
        // The constructor copies the bytes, so the result stays valid after the Python object is
        // gone.
        return QByteArray(buffer, static_cast<int>(size));
    }
    if (PyByteArray_Check(data.ptr()) || PyMemoryView_Check(data.ptr())) {
        const py::bytes copy(py::reinterpret_borrow<py::object>(data));
        return bytes_arg(copy);
    }
    throw py::type_error("image data must be bytes, not " + std::string(Py_TYPE(data.ptr())->tp_name));
}

py::array to_numpy(const cv::Mat& mat)
{
    return to_numpy(mat, numpy_dtype(mat.depth()));
}

py::array to_numpy(const cv::Mat& mat, const py::dtype& dtype)
{
    if (mat.dims > 2) {
        // N-dimensional matrices come out continuous from the library.
        std::vector<py::ssize_t> shape(mat.size.p, mat.size.p + mat.dims);
        std::vector<py::ssize_t> strides(mat.step.p, mat.step.p + mat.dims);
        // A new header shares the pixels through OpenCV's reference count. The capsule becomes the
        // array's base object and deletes the header when the array is collected, which drops that
        // reference.
        auto* owner = new cv::Mat(mat);
        return py::array(
            dtype, shape, strides, owner->data, py::capsule(owner, [](void* p) { delete static_cast<cv::Mat*>(p); }));
    }
    std::vector<py::ssize_t> shape {mat.rows, mat.cols};
    // step[0] is the real distance between rows, padding included. A 4 × 5 cut from a 100-column
    // matrix of 3-channel bytes gets shape (4, 5, 3) and strides (300, 3, 1).
    std::vector<py::ssize_t> strides {static_cast<py::ssize_t>(mat.step[0]), static_cast<py::ssize_t>(mat.elemSize())};
    if (mat.channels() > 1) {
        shape.push_back(mat.channels());
        strides.push_back(static_cast<py::ssize_t>(mat.elemSize1()));
    }
    auto* owner = new cv::Mat(mat);
    return py::array(
        dtype, shape, strides, owner->data, py::capsule(owner, [](void* p) { delete static_cast<cv::Mat*>(p); }));
}

std::string dtype_name(const py::array& array)
{
    return py::str(array.dtype().attr("name")).cast<std::string>();
}

cv::Mat to_mat(py::handle object, py::object& keep)
{
    py::array array = py::array::ensure(object);
    if (!array)
        throw py::type_error("expected an array, not " + std::string(Py_TYPE(object.ptr())->tp_name));
    const int depth = cv_depth(array.dtype());
    if (depth < 0)
        throw py::type_error("arrays of dtype " + dtype_name(array) + " are not supported here");
    if (array.ndim() != 2 && array.ndim() != 3)
        throw py::value_error("expected a height × width or height × width × channels array, not "
            + std::to_string(array.ndim()) + "-dimensional");
    const py::ssize_t item = array.itemsize();
    const int channels = array.ndim() == 3 ? static_cast<int>(array.shape(2)) : 1;
    if (channels < 1 || channels > CV_CN_MAX)
        throw py::value_error(
            "an image array has 1 to " + std::to_string(CV_CN_MAX) + " channels, not " + std::to_string(channels));
    // A cv::Mat can have gaps between rows but not between pixels or channels, and its rows must
    // run forwards. A 480 × 640 × 3 uint8 array has strides (1920, 3, 1) and passes; its slice [:,
    // :320] passes too, as 1920 >= 960. [:, ::2] has a pixel stride of 6 and [::-1] a negative row
    // stride, so both are copied.
    const bool rows_contiguous = array.strides(0) >= item * channels * array.shape(1)
        && array.strides(1) == item * channels && (array.ndim() == 2 || array.strides(2) == item)
        && array.strides(0) % item == 0 && py::bool_(array.dtype().attr("isnative"));
    if (!rows_contiguous) {
        static const py::handle ascontiguousarray
            = py::object(py::module_::import("numpy").attr("ascontiguousarray")).release();
        // Asking for the native type in the same call swaps foreign byte order while the copy is
        // made.
        array = ascontiguousarray(array, array.dtype().attr("newbyteorder")("="));
    }
    // Set after the possible copy, so that it holds the array whose memory the matrix points to,
    // not the one passed in.
    keep = array;
    const int rows = static_cast<int>(array.shape(0));
    const int cols = static_cast<int>(array.shape(1));
    // The stride of a dimension of length one says nothing in NumPy, so with a single row OpenCV
    // works out the step from the width.
    const std::size_t step = rows > 1 && cols > 0 ? static_cast<std::size_t>(array.strides(0)) : cv::Mat::AUTO_STEP;
    // The header owns nothing, and writing through it changes the caller's array whenever no copy
    // was made. The const_cast also drops the read-only flag, so treat the matrix as input.
    return cv::Mat(rows, cols, CV_MAKETYPE(depth, channels), const_cast<void*>(array.data()), step);
}

} // namespace markora::python
