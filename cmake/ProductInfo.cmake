# The product's name and version, written once: the version is project()'s,
# the name and the panel's suffix are set beside it in the top CMakeLists.txt.
#
#   QEL_APPLICATION_VERSION  major.minor, what the application and its bundle
#                            report ("2.4")
#   QEL_PANEL_VERSION        the full version and suffix the panel shows
#                            ("2.4.11z7"), in the generated header
#                            QelProductInfo.h (target qel_product_info)

set(QEL_APPLICATION_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(QEL_PANEL_VERSION "${PROJECT_VERSION}${QEL_VERSION_SUFFIX}")

set(qel_product_info_dir "${CMAKE_BINARY_DIR}/generated/product")
configure_file("${CMAKE_CURRENT_LIST_DIR}/QelProductInfo.h.in" "${qel_product_info_dir}/QelProductInfo.h" @ONLY)

add_library(qel_product_info INTERFACE)
target_include_directories(qel_product_info INTERFACE "${qel_product_info_dir}")
