// The user's texts of a theme (names, day and month) and their JSON form, which travels to the
// host's text editor and comes back edited.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/core/reflect.h"

namespace vantrel {

/// The text record. A member is absent until set: its `has*` flag is false and its value empty.
/// fromJson and the setters keep the flags; assigning a field directly is fine for writing (the
/// JSON always carries all three members), the flags only tell readers what a JSON text held.
struct TextData {
  VANTREL_RECORD(TextData)

  std::string Bdate;
  std::string Bmonth;
  std::vector<std::string> data;

  bool hasBdate = false;
  bool hasBmonth = false;
  bool hasData = false;

  void setBdate(std::string v) {
    Bdate = std::move(v);
    hasBdate = true;
  }
  void setBmonth(std::string v) {
    Bmonth = std::move(v);
    hasBmonth = true;
  }
  void setData(std::vector<std::string> v) {
    data = std::move(v);
    hasData = true;
  }
  /// Element k of `data`; throws std::out_of_range naming k when `data` is shorter (or absent).
  const std::string& element(size_t k) const;

  /// The compact JSON object {"Bdate":..,"Bmonth":..,"data":[..]} in that order, standard
  /// string escaping. Absent members are written with their empty values ("" and []).
  std::string toJson() const;
  /// A new record read from `json`: unknown members are ignored, missing (or null) members stay
  /// absent. Throws std::runtime_error with a readable message for malformed JSON, a text that is
  /// not one object, or a member of the wrong type.
  static TextData fromJson(const std::string& json);
};

}  // namespace vantrel
