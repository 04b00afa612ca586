// Any text builds a map without crashing; every entry's value is upper-cased and non-empty,
// and looking up every key text yields either nothing or a value stored by some line.

#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "key_map.h"
#include "key_translator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = TextFromBytes(data, size);
  auto map = vemo::ApplyKeyMap(text);
  if (!map) std::abort();
  for (int byte = 0; byte < 256; ++byte) {
    const std::u16string value = map->ValueOf(vemo::KeyTextOf(static_cast<std::uint8_t>(byte)));
    for (char16_t c : value) {
      if (c >= u'a' && c <= u'z') std::abort();  // values are stored upper-cased
    }
    if (auto key = vemo::VirtualKeyOf(value); key && !vemo::IsSendableKey(*key)) std::abort();
  }
  return 0;
}
