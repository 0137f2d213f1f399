# Writes the page's service worker: the cache's name (the release's version and a digest of
# every file's name and contents), the list of every file in the page's folder but itself and
# the start of each one's SHA-256.
# Run by the build once the page's other files are in place (cmake -P, with -DPAGE_DIR=,
# -DTEMPLATE=, -DVERSION=); the output is rewritten only when it changes.
set(output ${PAGE_DIR}/service_worker.js)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(REMOVE_ITEM files service_worker.js)
list(SORT files)
set(listing "")
set(entries "")
set(digests "")
foreach(file IN LISTS files)
  file(SHA256 ${PAGE_DIR}/${file} digest)
  string(APPEND listing "${digest}  ${file}\n")
  list(APPEND entries "  '${file}',")
  # 64 bits tell one release's file from another's, in fewer bytes to send.
  string(SUBSTRING ${digest} 0 16 digest)
  list(APPEND digests "  '${file}': '${digest}',")
endforeach()
string(SHA256 digest "${listing}")
string(SUBSTRING ${digest} 0 16 digest)
set(QUELLET_CACHE "quellet-${VERSION}-${digest}")
list(JOIN entries "\n" QUELLET_PAGE_FILES)
list(JOIN digests "\n" QUELLET_PAGE_DIGESTS)
configure_file(${TEMPLATE} ${output} @ONLY)
