# Writes OUTPUT, a C++ source defining engine::ktlMessageFile() as the bytes
# of INPUT (the message file shipped with KTL).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" n)
set(body "")
set(i 0)
while(i LESS n)
  string(SUBSTRING "${hex}" ${i} 2 byte)
  string(APPEND body "'\\x${byte}',")
  math(EXPR i "${i} + 2")
  math(EXPR col "${i} % 48")
  if(col EQUAL 0)
    string(APPEND body "\n")
  endif()
endwhile()
file(WRITE "${OUTPUT}" "// Generated from ktl/ErMsg.Dat by engine/embed.cmake.
#include \"engine/engine.h\"

namespace engine {
namespace {
constexpr char kBytes[] = {
${body}};
}  // namespace

std::string_view ktlMessageFile() { return {kBytes, sizeof kBytes}; }

}  // namespace engine
")
