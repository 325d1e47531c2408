# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the page's service worker from its template: the files it keeps
# (FILES, relative to PAGE_DIR) and a version made of their contents.
#
#   cmake -DPAGE_DIR=... -DTEMPLATE=web/service-worker.js -DOUTPUT=.../service-worker.js \
#         -DFILES=index.html,retrace.js,... -P service_worker.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(sums "")
set(listed "")
foreach(file IN LISTS FILES)
  file(SHA256 "${PAGE_DIR}/${file}" sum)
  string(APPEND sums "${file} ${sum}\n")
  if(listed)
    string(APPEND listed ", ")
  endif()
  string(APPEND listed "\"${file}\"")
endforeach()
string(SHA256 VERSION "${sums}")
string(SUBSTRING "${VERSION}" 0 16 VERSION)
set(FILES "${listed}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
