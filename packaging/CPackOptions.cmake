# Read by cpack once for each package it makes, with CPACK_GENERATOR naming
# that one package's generator.

# The two Linux packages hold the same files but for the licence: the .deb
# its copyright file, the .tar.gz LICENSE. Each installs the files of no
# named component (CMake calls them "Unspecified") and its own licence's.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(tessam_licence_component debian_copyright)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    set(tessam_licence_component licence)
endif()
if(DEFINED tessam_licence_component)
    list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 tessam_build_folder)
    list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 tessam_project)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        ${tessam_build_folder} ${tessam_project} Unspecified /
        ${tessam_build_folder} ${tessam_project} ${tessam_licence_component} /)
endif()
