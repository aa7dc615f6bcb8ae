/*
 * Builds wire types, compares them and writes them in the host's JSON notation. A type is a tree
 * whose inner nodes are held through shared pointers to const, so copies are cheap and share their
 * subtrees.
 */
#include "framework/server/wire_type.h"

#include <nlohmann/json.hpp>

namespace framework {

namespace {

// Recurses to the leaves: a list of objects with a number "port" gives
// ["list",["object",{"port":"number"}]].
nlohmann::json TypeJson(const WireType& type) {
  switch (type.kind()) {
    case WireType::Kind::kString: return "string";
    case WireType::Kind::kNumber: return "number";
    case WireType::Kind::kBool: return "bool";
    case WireType::Kind::kList: return nlohmann::json::array({"list", TypeJson(type.element())});
    case WireType::Kind::kSet: return nlohmann::json::array({"set", TypeJson(type.element())});
    case WireType::Kind::kMap: return nlohmann::json::array({"map", TypeJson(type.element())});
    case WireType::Kind::kObject: {
      nlohmann::json attributes = nlohmann::json::object();
      for (const auto& [name, attribute] : type.attributes()) attributes[name] = TypeJson(attribute);
      return nlohmann::json::array({"object", attributes});
    }
  }
  return nullptr;
}

}  // namespace

WireType WireType::List(WireType element) {
  WireType t(Kind::kList);
  t.element_ = std::make_shared<const WireType>(std::move(element));
  return t;
}

WireType WireType::Set(WireType element) {
  // List allocates the element; only the kind has to change afterwards.
  WireType t = List(std::move(element));
  t.kind_ = Kind::kSet;
  return t;
}

WireType WireType::Map(WireType element) {
  WireType t = List(std::move(element));
  t.kind_ = Kind::kMap;
  return t;
}

WireType WireType::Object(std::map<std::string, WireType> attributes) {
  WireType t(Kind::kObject);
  t.attributes_ = std::make_shared<const std::map<std::string, WireType>>(std::move(attributes));
  return t;
}

WireType WireType::AsBlockCollection() const {
  WireType t = *this;
  // On any other kind the copy comes back unmarked.
  t.block_collection_ = kind_ == Kind::kList || kind_ == Kind::kSet;
  return t;
}

std::string WireType::JsonText() const { return TypeJson(*this).dump(); }

bool WireType::operator==(const WireType& other) const {
  if (kind_ != other.kind_) return false;
  // The kinds are equal by now, so one side's check covers both. Elements are compared by content,
  // not by pointer, so separately built types can be equal.
  if (is_collection()) return element() == other.element();
  if (kind_ == Kind::kObject) return attributes() == other.attributes();
  return true;
}

}  // namespace framework
