/*
 * Turns the text record into JSON and back and gives checked access to its texts. Reading goes
 * through the setters, so the flags show which members the JSON really held; writing ignores the
 * flags. The first bad member ends the read with an exception, so no half-read record is returned.
 */
#include "module/content/text_data.h"

#include <stdexcept>

namespace vantrel {

VANTREL_REGISTER_RECORD(TextData) {
  t.field("Bdate", &TextData::Bdate);
  t.field("Bmonth", &TextData::Bmonth);
  t.field("data", &TextData::data);
}

const std::string& TextData::element(size_t k) const {
  // Tells an absent list from a short one. A list assigned directly, without setData, still passes
  // here as long as it is not empty.
  if (data.empty() && !hasData) throw std::out_of_range("the text record has no \"data\"");
  // With two elements, k = 1 is the last valid index and k = 2 throws.
  if (k >= data.size())
    throw std::out_of_range("the text record has no data element " + std::to_string(k) + " (it has " +
                            std::to_string(data.size()) + ")");
  return data[k];
}

std::string TextData::toJson() const {
  Json j = Json::object();
  j["Bdate"] = Bdate;
  j["Bmonth"] = Bmonth;
  Json arr = Json::array();
  for (const auto& s : data) arr.push_back(s);
  j["data"] = std::move(arr);
  // Compact; text that is not valid UTF-8 is written with replacement characters, never thrown.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

std::string stringMember(const Json& v, const char* name) {
  // Nothing is converted: a day sent as the number 5 is refused, while "5" is accepted.
  if (!v.is_string()) throw std::runtime_error(std::string("text record member \"") + name + "\" is a " +
                                               v.type_name() + ", not a string");
  return v.get<std::string>();
}

}  // namespace

TextData TextData::fromJson(const std::string& json) {
  Json j;
  try {
    j = Json::parse(json);
  } catch (const Json::exception& e) {  // a parse error, or a number too large to hold
    throw std::runtime_error(std::string("malformed text record JSON: ") + e.what());
  }
  if (!j.is_object()) throw std::runtime_error(std::string("text record JSON is a ") + j.type_name() + ", not an object");
  TextData out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const Json& v = it.value();
    // A null member counts as missing, so its flag stays false. This holds for members only; a
    // null inside the data array throws below.
    if (v.is_null()) continue;
    if (it.key() == "Bdate") {
      out.setBdate(stringMember(v, "Bdate"));
    } else if (it.key() == "Bmonth") {
      out.setBmonth(stringMember(v, "Bmonth"));
    } else if (it.key() == "data") {
      if (!v.is_array())
        throw std::runtime_error(std::string("text record member \"data\" is a ") + v.type_name() + ", not an array");
      // Collected apart, so setData runs only after every element has proved to be a string.
      std::vector<std::string> d;
      d.reserve(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string())
          throw std::runtime_error("text record \"data\" element " + std::to_string(i) + " is a " + v[i].type_name() +
                                   ", not a string");
        d.push_back(v[i].get<std::string>());
      }
      out.setData(std::move(d));
    }
  }
  return out;
}

}  // namespace vantrel
