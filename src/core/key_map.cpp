#include "key_map.h"

#include "qz_utils.h"

namespace vemo {

const std::u16string& DefaultKeyMapText() {
  static const std::u16string text =
      u"43=a\r\n44=s\r\n45=d\r\n46=f\r\n47=g\r\n48=h\r\n49=j\r\n4a=k\r\n"
      u"50=z\r\n51=x\r\n52=c\r\n53=c\r\n54=v\r\n55=b\r\n56=n\r\n57=m\r\n"
      u"20=q\r\n21=w\r\n1f=e\r\n60=r\r\n63=t\r\n65=y\r\n64=u\r\n66=i\r\n"
      u"61=1\r\n62=2";
  return text;
}

std::unique_ptr<TKeyMap> ApplyKeyMap(std::u16string_view text) {
  TStringArray lines;
  SplitString(text, u"\r\n", lines);  // a lone CR or LF stays inside its line
  CleanStrings(lines, lines);         // trims U+0020 only

  auto map = std::make_unique<TKeyMap>(TKeyMap::IgnoreCase);
  std::u16string key;
  std::u16string value;
  for (const std::u16string& line : lines) {
    SplitAt(line, u"=", key, value);  // at the first "="; no "=" gives an empty key
    if (key.empty() || value.empty()) continue;
    // Nothing else is checked: a key no message produces or a value naming no key is stored
    // and simply never leads to a keystroke.
    map->Add(AsciiUpperCase(value), key);
  }
  return map;
}

}  // namespace vemo
