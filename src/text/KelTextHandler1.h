#pragma once
// KelTextHandler: byte-string work over a text, a separator and a field index.
// Strings may hold any byte, NUL included; positions are 1-based; where case
// is ignored, only the ASCII letters A-Z fold, never by locale. No operation
// changes a property or fails.
#include <cstdint>
#include <memory>
#include <string>

#include "Component.h"
#include "Environment.h"
#include "SpecialFolders.h"

class KelTextHandler : public vcl::TComponent {
 public:
  // Resolves folders through the process's XDG folders and environment.
  explicit KelTextHandler(vcl::TComponent* owner);
  // Resolves folders through the given sources (either may be null: no answer).
  KelTextHandler(vcl::TComponent* owner, std::shared_ptr<platform::FolderLookup> folders,
                 std::shared_ptr<const platform::Environment> environment);

  std::string stText;         // text the property-driven forms work on
  int32_t Point = 0;          // separators ExtractFieldAtPoint skips
  std::string Seperator;      // separator the property-driven forms use
  bool CutOffToNext = false;  // whether ExtractFieldAtPoint stops at the next separator

  // The property-driven forms call their explicit twins virtually, so an
  // override of a twin changes its form too.

  // ExtractField(stText, Point, Seperator, CutOffToNext).
  virtual std::string ExtractFieldAtPoint() const;
  // The field after Index separators (exact match), alone when CutOff, else
  // with everything after it; an Index past the last field gives the last.
  virtual std::string ExtractField(const std::string& Text, int32_t Index,
                                   const std::string& Separator, bool CutOff) const;
  // RemoveOccurrences(stText, Seperator).
  virtual std::string RemoveSeperators() const;
  // Text with Separator taken out, ASCII case ignored, rightmost first,
  // including occurrences that removals join together.
  virtual std::string RemoveOccurrences(const std::string& Text,
                                        const std::string& Separator) const;
  // CountOccurrences(stText, Seperator).
  virtual int32_t CountSeperators() const;
  // Positions where Sub starts, overlaps included, ASCII case ignored; an
  // empty Sub starts at every position.
  virtual int32_t CountOccurrences(const std::string& Text, const std::string& Sub) const;
  // CheckPrefix(stText, Seperator).
  virtual bool CheckSeperatorPrefix() const;
  // Whether Text begins with Prefix, ASCII case ignored.
  virtual bool CheckPrefix(const std::string& Text, const std::string& Prefix) const;
  // Path of a folder keyword ("allprograms", "system32", ...) ending in a
  // backslash: from the folder lookup, else the environment, else a fixed
  // path; a lone backslash when none gives one.
  virtual std::string ResolveSpecialFolder(const std::string& Keyword) const;
  // 0x00BBGGRR.
  virtual uint32_t MakeColor(uint8_t Red, uint8_t Green, uint8_t Blue) const;

 private:
  std::shared_ptr<platform::FolderLookup> folders_;
  std::shared_ptr<const platform::Environment> environment_;
};
