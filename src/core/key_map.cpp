// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_map.h"

#include <cstddef>
#include <limits>

#include "core/qz_utils.h"

namespace vemo {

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
  for (std::size_t at = text.find(kKeyMapLineBreak); at != std::u16string_view::npos;
       at = text.find(kKeyMapLineBreak, at + kKeyMapLineBreak.size())) {
    ++lines;
  }
  if (lines <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    map.Reserve(static_cast<std::int32_t>(lines));
  }

  ForEachKeyMapLine(text, [&map](std::u16string_view lineText, int) {
    // Nothing else is checked: a key no message produces or a value naming no key is stored
    // and simply never leads to a keystroke.
    const KeyMapLine line = ReadKeyMapLine(lineText);
    if (line.kind == KeyMapLine::Kind::Entry) map.Add(AsciiUpperCase(line.value), line.key);
  });
}

std::unique_ptr<TKeyMap> ApplyKeyMap(std::u16string_view text) {
  auto map = std::make_unique<TKeyMap>(TKeyMap::IgnoreCase);
  ApplyKeyMap(text, *map);
  return map;
}

}  // namespace vemo
