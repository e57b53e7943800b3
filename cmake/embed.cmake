# velmora_embed(<target> <symbol> <file>)
# Puts the bytes of <file> into <target> as `std::span<const std::byte> <symbol>()`, declared
# in the header the caller writes. The bytes are pulled in by the assembler's .incbin, so even
# large files cost nothing at configure time; the object is rebuilt when the file changes.
# The asm returns to .text rather than .previous, which the PE/COFF assembler of the Windows
# build does not know.
function(velmora_embed target symbol file)
  set(out ${PROJECT_BINARY_DIR}/generated/embedded/${symbol}.cpp)
  file(WRITE ${out}.in "// Generated: the bytes of ${file}.
#include <cstddef>
#include <span>
extern \"C\" const std::byte velmora_embed_${symbol}_begin[];
extern \"C\" const std::byte velmora_embed_${symbol}_end[];
asm(\".section .rodata\\n\"
    \".balign 16\\n\"
    \".global velmora_embed_${symbol}_begin\\n\"
    \"velmora_embed_${symbol}_begin:\\n\"
    \".incbin \\\"@EMBED_FILE@\\\"\\n\"
    \".global velmora_embed_${symbol}_end\\n\"
    \"velmora_embed_${symbol}_end:\\n\"
    \".byte 0\\n\"
    \".text\\n\");
namespace velmora::resources {
std::span<const std::byte> ${symbol}() {
    return {velmora_embed_${symbol}_begin, velmora_embed_${symbol}_end};
}
} // namespace velmora::resources
")
  set(EMBED_FILE ${file})
  configure_file(${out}.in ${out} @ONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${out})
endfunction()
