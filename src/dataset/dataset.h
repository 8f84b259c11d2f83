#pragma once
// Everything a dataset script calls: include this one header and link markora::dataset.
#include "core/colormap.h"
#include "core/geometry.h"
#include "core/image.h"
#include "core/label_file.h"
#include "dataset/check_failed.h"
#include "dataset/exchange.h"
#include "dataset/label_image.h"
#include "dataset/labelfile_check.h"
#include "dataset/shape_raster.h"
