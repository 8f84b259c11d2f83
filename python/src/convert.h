#pragma once
// Conversions between Python values and the library's C++ types: JSON values, pixel arrays
// (cv::Mat <-> NumPy without copying where the layout allows), text and paths.
#include "core/json.h"
#include "dataset/shape_raster.h"

#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

namespace markora::python {

namespace py = pybind11;

/// A Python value as JSON: dict (text keys), list, tuple, str, bool, int, float, None, NumPy
/// scalars and arrays. Anything else raises TypeError naming the type and where it stood.
Json to_json(py::handle value);
/// A JSON value as plain Python objects (dicts keep the key order).
py::object from_json(const Json& value);

/// A dict of class name -> value (keys text, values integers); TypeError otherwise.
LabelNameToValue label_map_arg(const py::dict& map);
/// The class map as a dict in value order.
py::dict label_map_dict(const LabelNameToValue& map);

/// A path argument: str, bytes or os.PathLike, byte for byte.
QString path_arg(py::handle path);
/// A path as Python's str for it (undecodable bytes as surrogate escapes).
py::str path_result(const QString& path);
QString qstring(const py::str& text);
py::str pystr(const QString& text);
py::bytes pybytes(const QByteArray& bytes);
/// bytes, bytearray or memoryview contents.
QByteArray bytes_arg(py::handle data);

/// A NumPy array over the matrix's own memory (no copy); the array keeps the matrix alive.
/// 2-D for one channel, height × width × channels otherwise. `dtype` overrides the element
/// type of the same size (bool for 0/1 masks).
py::array to_numpy(const cv::Mat& mat);
py::array to_numpy(const cv::Mat& mat, const py::dtype& dtype);

/// A matrix header over the array's memory when its rows are contiguous, else over a contiguous
/// copy; `keep` receives the array that owns the memory and must outlive the matrix. Accepts
/// height × width and height × width × channels arrays of bool, (u)int8, (u)int16, int32,
/// float32 and float64; other element types raise TypeError.
cv::Mat to_mat(py::handle array, py::object& keep);

/// The name NumPy gives the array's element type (uint8, float64…).
std::string dtype_name(const py::array& array);

/// Registers export_coco, export_voc, export_yolo, the imports and merge_coco (exchange.cpp).
void add_exchange_functions(py::module_& m);

} // namespace markora::python
