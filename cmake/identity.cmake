# The program's name, version, window caption and Windows version record: written here once.
# CMake makes quellet_identity.h from it for the code and the resource script; the test and
# release scripts read these lines directly (one `set(NAME "value")` a line).
set(QUELLET_NAME "Quellet")
set(QUELLET_VERSION "1.1.0")
set(QUELLET_CAPTION "Quellet v1.1 (6th of July 2023)")
# The version record inside quellet.exe keeps its own, older numbers.
set(QUELLET_FILE_VERSION "1.0.0.0")
set(QUELLET_PRODUCT_VERSION "v1.0")
