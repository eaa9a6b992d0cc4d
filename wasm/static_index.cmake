# Writes OUTPUT, the static bundle's index.html, from INPUT, the server's
# page: no token, a mark that the page runs the models itself (app.js then
# takes wasm-client.js's client), a Content-Security-Policy that lets
# nothing come from another origin, and its files named relative to the
# page so that the bundle works from any folder of a site.
file(READ "${INPUT}" page)

function(edit from to)
  string(FIND "${page}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${INPUT} no longer has ${from}; say in wasm/static_index.cmake what the static page writes instead")
  endif()
  string(REPLACE "${from}" "${to}" changed "${page}")
  set(page "${changed}" PARENT_SCOPE)
endfunction()

string(CONCAT csp "default-src 'self'@SEMI@ script-src 'self' 'wasm-unsafe-eval'@SEMI@ worker-src 'self'@SEMI@ "
       "connect-src 'self' blob:@SEMI@ style-src 'self' 'unsafe-inline'@SEMI@ img-src 'self' data: blob:@SEMI@ object-src 'none'@SEMI@ "
       "base-uri 'none'@SEMI@ form-action 'none'")
edit("<meta name=\"plume-token\" content=\"{{TOKEN}}\">"
     "<meta http-equiv=\"Content-Security-Policy\" content=\"${csp}\">\n<meta name=\"plume-token\" content=\"\">\n<meta name=\"plume-mode\" content=\"static\">")
edit("<link rel=\"stylesheet\" href=\"/app.css\">" "<link rel=\"stylesheet\" href=\"app.css\">")
edit("<script src=\"/app.js\" defer></script>"
     "<script src=\"wasm-client.js\" defer></script>\n<script src=\"app.js\" defer></script>")
# The policy's separators, kept out of CMake's lists until here.
string(REPLACE "@SEMI@" ";" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
