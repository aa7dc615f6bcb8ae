// The host's type of a value: how a value is laid out on the wire and how
// the host names it in schemas (its JSON type notation, e.g.
// ["list","string"] or ["object",{"port":"number"}]).
#ifndef ZELT_FRAMEWORK_SERVER_WIRE_TYPE_H_
#define ZELT_FRAMEWORK_SERVER_WIRE_TYPE_H_

#include <map>
#include <memory>
#include <string>

namespace framework {

class WireType {
 public:
  enum class Kind { kString, kNumber, kBool, kList, kSet, kMap, kObject };

  static WireType String() { return WireType(Kind::kString); }
  static WireType Number() { return WireType(Kind::kNumber); }
  static WireType Bool() { return WireType(Kind::kBool); }
  static WireType List(WireType element);
  static WireType Set(WireType element);
  static WireType Map(WireType element);
  static WireType Object(std::map<std::string, WireType> attributes);

  // A list or set of nested blocks. The host never sends it null (an absent
  // block is an empty collection) and expects the same back.
  WireType AsBlockCollection() const;

  Kind kind() const { return kind_; }
  bool is_collection() const { return kind_ == Kind::kList || kind_ == Kind::kSet || kind_ == Kind::kMap; }
  bool is_block_collection() const { return block_collection_; }
  // Collections only.
  const WireType& element() const { return *element_; }
  // Objects only.
  const std::map<std::string, WireType>& attributes() const { return *attributes_; }

  // The JSON type notation, e.g. ["set",["object",{"a":"string"}]].
  std::string JsonText() const;

  // Structural equality (the block-collection mark is not part of the type).
  bool operator==(const WireType& other) const;

 private:
  explicit WireType(Kind kind) : kind_(kind) {}

  Kind kind_;
  bool block_collection_ = false;
  std::shared_ptr<const WireType> element_;
  std::shared_ptr<const std::map<std::string, WireType>> attributes_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_WIRE_TYPE_H_
