#include "key_map.h"

#include <cstddef>
#include <limits>

#include "qz_utils.h"

namespace vemo {

namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";  // a lone CR or LF stays inside its line

// One line of the map: trimmed of U+0020 only, split at its first "=", skipped when the key
// or the value is empty.
void AddLine(TKeyMap& map, std::u16string_view line) {
  const std::size_t first = line.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return;
  line = line.substr(first, line.find_last_not_of(u' ') - first + 1);
  const std::size_t equals = line.find(u'=');
  if (equals == std::u16string_view::npos || equals == 0 || equals + 1 == line.size()) return;
  // Nothing else is checked: a key no message produces or a value naming no key is stored
  // and simply never leads to a keystroke.
  map.Add(AsciiUpperCase(line.substr(equals + 1)), line.substr(0, equals));
}

}  // namespace

const std::u16string& DefaultKeyMapText() {
  static const std::u16string text =
      u"43=a\r\n44=s\r\n45=d\r\n46=f\r\n47=g\r\n48=h\r\n49=j\r\n4a=k\r\n"
      u"50=z\r\n51=x\r\n52=c\r\n53=c\r\n54=v\r\n55=b\r\n56=n\r\n57=m\r\n"
      u"20=q\r\n21=w\r\n1f=e\r\n60=r\r\n63=t\r\n65=y\r\n64=u\r\n66=i\r\n"
      u"61=1\r\n62=2";
  return text;
}

// The map is rebuilt on every edit of its text, so this is one pass over views of the text
// with a single allocation for the items: the same lines as SplitString (CR LF), then
// CleanStrings, then SplitAt ("=") would give, without the arrays in between.
void ApplyKeyMap(std::u16string_view text, TKeyMap& map) {
  QzAssert(map.IgnoresCase());
  map.Clear();
  if (text.empty()) return;

  std::size_t lines = 1;
  for (std::size_t at = text.find(kLineBreak); at != std::u16string_view::npos;
       at = text.find(kLineBreak, at + kLineBreak.size())) {
    ++lines;
  }
  if (lines <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    map.Reserve(static_cast<std::int32_t>(lines));
  }

  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(kLineBreak, start);
    if (end == std::u16string_view::npos) {
      AddLine(map, text.substr(start));
      break;
    }
    AddLine(map, text.substr(start, end - start));
    start = end + kLineBreak.size();
  }
}

std::unique_ptr<TKeyMap> ApplyKeyMap(std::u16string_view text) {
  auto map = std::make_unique<TKeyMap>(TKeyMap::IgnoreCase);
  ApplyKeyMap(text, *map);
  return map;
}

}  // namespace vemo
