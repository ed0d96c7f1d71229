# Copies a manual page, its heading (.TH) naming the package's version:
# the pages are written with the version of the day, the package states its
# own once, in its changelog, and a page must not name another.
#
#   cmake -DIN=page -DOUT=copy -DVERSION=x.y.z -P man_page.cmake
file(READ ${IN} page)
string(REGEX REPLACE "(^|\n)(\\.TH [^\n]*\"perstam )[^\"\n]*\"" "\\1\\2${VERSION}\""
       copy "${page}")
if(copy STREQUAL page AND NOT page MATCHES "(^|\n)\\.TH [^\n]*\"perstam ${VERSION}\"")
  message(FATAL_ERROR "${IN}: no .TH line naming \"perstam VERSION\"")
endif()
file(WRITE ${OUT} "${copy}")
