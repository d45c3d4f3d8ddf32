# The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh
# makes one with the prefix /usr and checks what it holds). The package
# installs what cmake/install.cmake lists, under CMAKE_INSTALL_PREFIX, so the
# paths the manual pages name are the paths the package uses.
# The Maintainer comes from packaging/maintainer and the Debian revision from
# the newest entry of packaging/changelog (packaging/CMakeLists.txt).

set(CPACK_PACKAGE_NAME iicadj)
set(CPACK_PACKAGE_VENDOR iicadj)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${IICADJ_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT ${IICADJ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "factory alignment of CRT monitors over the DDC bus")
# The extended description as dpkg shows it (CPack indents it; the empty line
# separates the paragraphs).
set(CPACK_PACKAGE_DESCRIPTION [=[
iicadj aligns CRT computer monitors in the factory. It talks to the
monitor's microcontroller over the monitor's DDC (I2C) bus: driven bit by
bit through a small adapter on a parallel port (Linux ppdev; membership of
the lp group is enough), or through any Linux I2C bus such as a graphics
card's VGA or DVI DDC channel or a USB I2C adapter (Linux i2c-dev;
membership of the i2c group is enough). On an 80x25 text screen with a
menu bar it adjusts geometry, tilt, colour drive and luminance live on bar
graphs, sends the factory commands, writes the EDID and manufacturer ID
blocks into the monitor's EEPROM with read-back, and shows the model's
tables. A built-in
simulated monitor lets every screen be tried without hardware, and bus
traces can be written as text or as a Value Change Dump.

iicadj-model turns a model's text description into its model file and
back. A sample model is included.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${IICADJ_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the two programs link (libc, libstdc++, libgcc) with their
# versions, from dpkg-shlibdeps; and PostgreSQL's client library, which
# iicadj loads by its versioned name (libpq.so.5) when a line's server is
# named, its pipelines those of libpq 14 and later.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5 (>= 14)")
# The I2C route: i2cdetect, and the i2c group that may use /dev/i2c-N (the
# package creates it and its udev rule gives the group the devices).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS i2c-tools)
# Waveform viewers for the --vcd traces, and ArgyllCMS's spotread for a
# real colorimeter (balance --colorimeter spotread); the tool works without
# them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pulseview | sigrok-cli | gtkwave, argyll")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
