# The Debian package: `cpack -G DEB` in the build folder makes dravik_VERSION_ARCH.deb of what
# cmake/Install.cmake installs, under /usr, with the library dependencies computed by
# dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Dravik developers")
set(CPACK_PACKAGE_CONTACT "${DRAVIK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for animated 3D models")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DRAVIK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the computed dependencies cannot name them: Mesa's EGL and its drivers
# (the headless tools render through them), and Qt's window-system plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri")
if(DRAVIK_QT)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins")
endif()
# The overlay asks for Arial; Liberation Sans has its metrics.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis is the summary above; CPack indents these lines and marks the blank one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Dravik shows skeletal MD5 models (meshes and animations, versions 10
and 6) and static OBJ, ASE and LWO models, lit per pixel with bump and
specular maps, coloured and cube-map lights and stencil shadows. It plays
animations at any speed, follows animated cameras, shows skeletons, and
analyses meshes for texture seams, mirrored texture frames and open edges.

The package brings the desktop viewer with its launcher entry and file
types, thumbnails of model files for the file manager, and the
command-line tools dravik-info (a model as JSON), dravik-render (a
scene or model rendered off-screen into a PNG file) and dravik-convert
(a model with its animations, or a scene, as glTF 2.0).")

include(CPack)
