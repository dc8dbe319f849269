#pragma once
// The host's line store: byte-string lines read and written only as a whole
// text, with the list box's rules for cutting a text into lines.
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"

namespace vcl {

class LineStore {
 public:
  // Empties the store, then appends the text's lines: CR LF, a lone CR and a
  // lone LF each end a line; a final line break adds no empty line; the first
  // NUL byte ends the text (the part of its line before it is kept).
  void SetText(std::string_view text);
  // Every line followed by CR LF; the empty store gives the empty text.
  std::string Text() const;

  void Clear() { lines_.clear(); }
  size_t Count() const { return lines_.size(); }
  const std::string& operator[](size_t i) const { return lines_[i]; }

 private:
  std::vector<std::string> lines_;
};

// The list box that holds the store on the host form.
class TListBox : public TComponent {
 public:
  using TComponent::TComponent;
  LineStore Items;
};

}  // namespace vcl
