# cpack -G DEB: the program with its man page as "pagesifter", the
# libraries with their headers and CMake files as "pagesifter-dev".
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pagesifter)
set(CPACK_PACKAGE_VENDOR "pageSifter developers")
set(CPACK_PACKAGE_CONTACT "pageSifter developers <devel@pagesifter.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME pagesifter)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
"print the readable text of web pages
pageSifter loads each web page named on its command line in headless
Chromium, driven over the DevTools Protocol through a pipe, waits until
the page has been read or ten seconds have passed, and prints the text of
the page's body as a browser shows it: after the page's scripts have run,
with the line breaks of its layout.

Lines end with CR LF; with two or more pages each result follows a header
line that names its URL. The browser runs with a fresh profile and is shut
down, its profile removed, on every way a run ends.")
# The engine is a program run as a child, so no library dependency names it.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "chromium-headless-shell | chromium")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME pagesifter-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"static libraries of pageSifter's text handler and keystroke sender
The text handler (KelTextHandler: field extraction, separator removal,
substring counting, special folder resolution) and the keystroke sender
(TSendkeys: typing coded key strings into X11 windows through XTest), with
their headers and a CMake package: find_package(pageSifter) gives the
targets pageSifter::KelTextHandler1 and pageSifter::Sendkeys.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libx11-dev, libxtst-dev")

# dpkg-shlibdeps names the shared libraries the program and its PDF reader
# link, with their versions; without it they are named here.
find_program(PAGESIFTER_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PAGESIFTER_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
         ", libc6, libgcc-s1, libstdc++6, libboost-filesystem1.74.0, liburiparser1, libpsl5, publicsuffix, libxml2, zlib1g, libx11-6, libxtst6, libpoppler-cpp0v5")
endif()

include(CPack)
