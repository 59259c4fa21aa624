# Finds OpenCV's core and imgproc modules and makes the imported targets OpenCV::core and
# OpenCV::imgproc, visible everywhere as the static library linking them passes them on
# (headers as system headers: they warn under C++20).
#
# OpenCV's own CMake package and its pkg-config file ship only with Debian's libopencv-dev,
# which brings every OpenCV module (about 125 packages, 530 MB installed). The two small
# packages we need, libopencv-core-dev and libopencv-imgproc-dev, have headers and
# libraries only, so they are found here the way CMake finds any such library.
include(FindPackageHandleStandardArgs)

find_path(OpenCVImgproc_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
find_library(OpenCVImgproc_CORE_LIBRARY opencv_core)
find_library(OpenCVImgproc_IMGPROC_LIBRARY opencv_imgproc)
mark_as_advanced(OpenCVImgproc_INCLUDE_DIR OpenCVImgproc_CORE_LIBRARY OpenCVImgproc_IMGPROC_LIBRARY)

find_package_handle_standard_args(OpenCVImgproc
    REQUIRED_VARS OpenCVImgproc_IMGPROC_LIBRARY OpenCVImgproc_CORE_LIBRARY OpenCVImgproc_INCLUDE_DIR)

if(OpenCVImgproc_FOUND AND NOT TARGET OpenCV::imgproc)
    add_library(OpenCV::core UNKNOWN IMPORTED GLOBAL)
    set_target_properties(OpenCV::core PROPERTIES
        IMPORTED_LOCATION "${OpenCVImgproc_CORE_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${OpenCVImgproc_INCLUDE_DIR}")
    add_library(OpenCV::imgproc UNKNOWN IMPORTED GLOBAL)
    set_target_properties(OpenCV::imgproc PROPERTIES
        IMPORTED_LOCATION "${OpenCVImgproc_IMGPROC_LIBRARY}"
        INTERFACE_LINK_LIBRARIES OpenCV::core)
endif()
