/*
 * Answers the Terraform plugin protocol over gRPC by translating each request into the engine's
 * values and the engine's results back into wire messages. The constructor builds the schema
 * answers and, under each type name, the wire types; the handlers below read those tables and do
 * not change them. A typical call finds the wire type by name, decodes the host's values against
 * it, calls engine_, then copies the diagnostics and encodes the results. What goes wrong on that
 * path travels as diagnostics in a response whose gRPC status is still OK. Function calls report
 * through their own error field instead, and calls without an implementation return UNIMPLEMENTED.
 */
#include "framework/server/provider_service.h"

#include "framework/log.h"
#include "framework/server/decode_support.h"
#include "framework/server/json_codec.h"
#include "framework/server/msgpack_codec.h"
#include "framework/server/wire_schema.h"
#include "framework/stop.h"

namespace framework {

namespace {

using Diags = google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>;

// Keeps the order of the steps, outermost first: attribute "rule", integer key 1, attribute "port"
// become three wire steps in that order. Attribute names and string keys share step.name, so the
// kind alone tells them apart.
void ToWirePath(const AttributePath& path, tfplugin5::AttributePath* wire) {
  for (const auto& step : path) {
    auto* s = wire->add_steps();
    // A new kind needs a case here. The wire step has already been added, so without one it would
    // go out with no selector set.
    switch (step.kind) {
      case PathStep::Kind::kAttribute: s->set_attribute_name(step.name); break;
      case PathStep::Kind::kElementKeyString: s->set_element_key_string(step.name); break;
      case PathStep::Kind::kElementKeyInt: s->set_element_key_int(step.index); break;
    }
  }
}

// Appends one diagnostic to the response's list. Whatever is not a warning goes out as an error,
// so a new severity would count as an error until it is mapped here.
void AddDiagnostic(const Diagnostic& d, Diags* out) {
  auto* wire = out->Add();
  wire->set_severity(d.severity == Diagnostic::Severity::kWarning ? tfplugin5::Diagnostic::WARNING
                                                                  : tfplugin5::Diagnostic::ERROR);
  wire->set_summary(d.summary);
  wire->set_detail(d.detail);
  // mutable_attribute() creates the submessage just by being called, so it is reached only with a
  // path. A diagnostic about the object as a whole then carries no attribute.
  if (!d.path.empty()) ToWirePath(d.path, wire->mutable_attribute());
}

void AddDiagnostics(const Diagnostics& diags, Diags* out) {
  for (const auto& d : diags) AddDiagnostic(d, out);
}

// Reads the wire list rather than one result, so it sees what any earlier step of the same call
// has added. Warnings do not count, and an empty list gives false.
bool HasErrorDiagnostics(const Diags& diags) {
  for (const auto& d : diags) {
    if (d.severity() == tfplugin5::Diagnostic::ERROR) return true;
  }
  return false;
}

// Without a path the diagnostic applies to the whole object.
void AddError(const std::string& summary, const std::string& detail, Diags* out, AttributePath path = {}) {
  AddDiagnostic(Diagnostic{Diagnostic::Severity::kError, summary, detail, std::move(path)}, out);
}

// Where a value comes from decides whom a bad one blames.
struct Source {
  const char* what;         // names it in errors
  bool user_configuration;  // written by the user, passed on by the host
};
// The flag has an effect only in Decode, where it allows a value that does not fit to be reported
// as the user's mistake instead of the host's.
constexpr Source kConfiguration{"configuration", true};
constexpr Source kProviderConfiguration{"provider configuration", true};
constexpr Source kState{"state", false};
constexpr Source kPriorState{"prior state", false};
constexpr Source kProposedState{"proposed state", false};
constexpr Source kPlannedState{"planned state", false};
constexpr Source kIdentity{"identity", false};
// Kept apart from kIdentity because the user writes this one for an import, while the other is an
// identity the host held from before.
constexpr Source kImportIdentity{"identity to import", true};

// A path as the engine names keys in its messages: "rule.1.port".
std::string KeyText(const AttributePath& path) {
  std::string out;
  for (const auto& step : path) {
    // The separator goes in front of later steps, so there is no trailing dot, and an empty path
    // gives an empty string.
    if (!out.empty()) out += ".";
    out += step.kind == PathStep::Kind::kElementKeyInt ? std::to_string(step.index) : step.name;
  }
  return out;
}

// A value from the host. A number in the user's configuration that does not
// fit its attribute (`ttl = 1.5`) is the user's to fix, at that attribute;
// anything else malformed is the host's fault.
bool Decode(const tfplugin5::DynamicValue& wire, const WireType& type, const Source& source, Value* out,
            Diags* diags) {
  // A message with neither encoding set stays null and counts as a success. When both are set,
  // msgpack wins and the JSON is not looked at.
  base::Result<Value> value = Value::Null();
  if (!wire.msgpack().empty()) {
    value = DecodeMsgpack(wire.msgpack(), type);
  } else if (!wire.json().empty()) {
    value = DecodeJson(wire.json(), type);
  }
  if (!value.ok()) {
    const AttributePath path = DecodeErrorPath(value.status());
    // Both conditions must hold to blame the user. With `ttl = 1.5` that does not fit,
    // kConfiguration gives "Invalid configuration value" and a text starting with "ttl: ", while
    // the same failure in kPriorState gives "Invalid prior state from the host".
    if (source.user_configuration && DecodeErrorFault(value.status()) == DecodeFault::kValueDoesNotFit) {
      AddError("Invalid configuration value", KeyText(path) + ": " + value.status().message(), diags, path);
    } else {
      AddError(std::string("Invalid ") + source.what + " from the host", value.status().message(), diags, path);
    }
    // *out has not been assigned, so callers must not go on with it after false. They need not
    // report anything either, since the diagnostic is already in the list.
    return false;
  }
  *out = std::move(value).value();
  return true;
}

// A value for the host. Failing here is our own fault, never the user's.
void Encode(const Value& value, const WireType& type, const char* what, tfplugin5::DynamicValue* wire,
            Diags* diags) {
  // Returns nothing to the caller: a failure shows only as an added error diagnostic, and the wire
  // value is filled in either way.
  auto bytes = EncodeMsgpack(value, type);
  if (!bytes.ok()) {
    // The text in `what` completes this sentence, as in "Provider produced an invalid plan".
    AddError(std::string("Provider produced an invalid ") + what, bytes.status().message(), diags);
    // Still a well-formed answer: the host reads it before it sees the error.
    bytes = EncodeMsgpack(Value::Null(), type);
  }
  // By here bytes holds either the first encoding or that of null, so null has to be encodable
  // under each type passed in.
  wire->set_msgpack(*bytes);
}

// The wire type of a resource or data-source type; an unknown name is the
// host's error, reported as a diagnostic.
const WireType* Lookup(const std::map<std::string, WireType>& types, const char* kind, const std::string& name,
                       Diags* diags) {
  auto it = types.find(name);
  // Points into the map's own node, which std::map leaves in place while the entry exists. The
  // caller does not own it.
  if (it != types.end()) return &it->second;
  AddError(std::string("Unknown ") + kind + " type",
           std::string("This provider has no ") + kind + " type named " + name + ".", diags);
  return nullptr;
}

// The identity the host sent, or null for a type without one.
Value DecodeIdentity(const WireType* type, const tfplugin5::ResourceIdentityData& wire, const Source& source,
                     Diags* diags) {
  Value identity;
  // With no identity type, the test stops before decoding: whatever the host sent is ignored
  // without an error. A failed decode gives null as well, so callers that must tell the two apart
  // check HasErrorDiagnostics afterwards.
  if (type == nullptr || !Decode(wire.identity_data(), *type, source, &identity, diags)) return Value();
  return identity;
}

// A gRPC failure rather than a diagnostic, because the call as a whole has no implementation that
// could fill in a response.
grpc::Status NotSupported(const char* rpc) {
  return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, std::string(rpc) + " is not supported by this provider");
}

}  // namespace

// The engine is given the definition as an lvalue because the rest of the constructor still reads
// it. Moving it there could leave the loops below with nothing to register.
ProviderService::ProviderService(ProviderDefinition definition)
    : engine_(definition), settings_type_(ImpliedType(definition.settings)) {
  *schema_.mutable_provider() = ToWireSchema(definition.settings, definition.description);
  for (const auto& [name, type] : definition.resources) {
    // The wire type and the schema sent to the host must come from the same definition: the host
    // encodes values by the schema, and Decode reads them by the wire type.
    resource_types_.emplace(name, ResourceWireType(type));
    (*schema_.mutable_resource_schemas())[name] = ToWireResourceSchema(type);
  }
  for (const auto& [name, type] : definition.data_sources) {
    // The widened schema feeds both the wire type and the schema sent out. Using type.schema for
    // one of them would make the two disagree about the added attribute.
    SchemaMap schema = WithIdAttribute(type.schema);
    data_source_types_.emplace(name, ImpliedType(schema));
    (*schema_.mutable_data_source_schemas())[name] = ToWireSchema(schema, type.description, type.deprecation_message);
  }
  for (const auto& [name, type] : definition.resources) {
    // A type without a declared identity gets no entry, which is how IdentityType() comes to
    // return null and identities are skipped for it.
    if (!type.identity.declared()) continue;
    // The qualifier is needed: inside the class, the member function IdentityType hides the free
    // function of that name.
    identity_types_.emplace(name, framework::IdentityType(type));
    (*identity_schemas_.mutable_identity_schemas())[name] = ToWireIdentitySchema(type);
  }
  for (const auto& [name, type] : definition.list_resources) {
    // List configurations have a schema of their own, separate from the resource's. ListResource
    // needs the name in both tables, one for the configuration and one for the objects found.
    list_config_types_.emplace(name, ImpliedType(type.schema));
    (*schema_.mutable_list_resource_schemas())[name] = ToWireSchema(type.schema, type.description);
  }
  for (const auto& [name, function] : definition.functions) {
    (*schema_.mutable_functions())[name] = ToWireFunction(function);
    // operator[] creates the entry even for a function without parameters. CallFunction then finds
    // an empty list instead of reporting an unknown function.
    auto& parameters = function_parameter_types_[name];
    // Position matters: the wire argument at index i is decoded with the type at index i.
    for (const auto& p : function.parameters) parameters.push_back(AttributeWireType(p.type));
    function_result_types_.emplace(name, AttributeWireType(function.return_type));
  }
  auto* capabilities = schema_.mutable_server_capabilities();
  // With this off, Terraform plans a destroy itself and does not call PlanResourceChange for it.
  // The destroy still arrives at ApplyResourceChange, with a null planned state.
  capabilities->set_plan_destroy(false);
  // The schema is the same for every instance of this binary: hosts that
  // cache it need not ask each instance they start for it again.
  capabilities->set_get_provider_schema_optional(true);
  // Without it Terraform refuses every `moved` across types itself; we say
  // which moves the provider takes.
  capabilities->set_move_resource_state(true);
}

// Null means the error has already been added to diags, so a handler can simply return its
// response as it stands.
const WireType* ProviderService::ResourceType(const std::string& name, Diags* diags) const {
  return Lookup(resource_types_, "resource", name, diags);
}

const WireType* ProviderService::DataSourceType(const std::string& name, Diags* diags) const {
  return Lookup(data_source_types_, "data source", name, diags);
}

const WireType* ProviderService::ListConfigType(const std::string& name, Diags* diags) const {
  return Lookup(list_config_types_, "list resource", name, diags);
}

// Adds no diagnostic, unlike the lookups above, because a resource type without an identity is an
// ordinary case.
const WireType* ProviderService::IdentityType(const std::string& name) const {
  auto it = identity_types_.find(name);
  return it == identity_types_.end() ? nullptr : &it->second;
}

// Takes a callback instead of a message pointer because calling a protobuf mutable_ accessor is
// enough to make the field present. The callback runs only once there is an identity to write.
void ProviderService::EncodeIdentity(const std::string& type, const Value& identity,
                                     const std::function<tfplugin5::ResourceIdentityData*()>& wire,
                                     Diags* diags) const {
  // Left out unless there is one: hosts take an empty one for a value.
  const WireType* identity_type = IdentityType(type);
  if (identity_type == nullptr || identity.is_null()) return;
  Encode(identity, *identity_type, "identity", wire()->mutable_identity_data(), diags);
}

// Our schemas have one version: stored state only needs to match the
// current attributes, with attributes a later version dropped skipped.
bool ProviderService::UpgradeStoredState(const std::string& type_name, const WireType& type,
                                         const tfplugin5::RawState& raw, Value* out, Diags* diags) const {
  // The flat form is refused only when it is the sole form sent. If JSON is there too, the JSON is
  // read and the flat map is ignored.
  if (raw.json().empty() && !raw.flatmap().empty()) {
    AddError("Unsupported stored state",
             "The stored state of this " + type_name +
                 " is in the flat format of hosts older than 0.12, which this provider does not read.",
             diags);
    return false;
  }
  // Raw state with neither form set stays null and succeeds. MoveResourceState tests for that case
  // itself.
  base::Result<Value> state = Value::Null();
  // The option makes a removed attribute harmless: if the schema now has just `name`, a stored
  // {"name": "a", "old": 1} reads as name "a" instead of failing on `old`.
  if (!raw.json().empty()) state = DecodeJson(raw.json(), type, {.drop_unknown_attributes = true});
  if (!state.ok()) {
    AddError("Invalid stored state", state.status().message(), diags, DecodeErrorPath(state.status()));
    return false;
  }
  *out = std::move(state).value();
  return true;
}

grpc::Status ProviderService::GetMetadata(grpc::ServerContext*, const tfplugin5::ProviderMetadata::Request*,
                                          tfplugin5::ProviderMetadata::Response* response) {
  *response->mutable_server_capabilities() = schema_.server_capabilities();
  // Names only, without schemas. These keys are the same ones the handlers look up, so a type
  // listed here is one they can find.
  for (const auto& [name, _] : resource_types_) response->add_resources()->set_type_name(name);
  for (const auto& [name, _] : data_source_types_) response->add_data_sources()->set_type_name(name);
  for (const auto& [name, _] : list_config_types_) response->add_list_resources()->set_type_name(name);
  for (const auto& [name, _] : schema_.functions()) response->add_functions()->set_name(name);
  return grpc::Status::OK;
}

grpc::Status ProviderService::GetSchema(grpc::ServerContext*, const tfplugin5::GetProviderSchema::Request*,
                                        tfplugin5::GetProviderSchema::Response* response) {
  Log("[TRACE] Sending the whole provider schema");
  *response = schema_;
  return grpc::Status::OK;
}

grpc::Status ProviderService::PrepareProviderConfig(grpc::ServerContext*,
                                                    const tfplugin5::PrepareProviderConfig::Request* request,
                                                    tfplugin5::PrepareProviderConfig::Response* response) {
  auto* diags = response->mutable_diagnostics();
  Value config;
  // On failure the response holds the diagnostic and no prepared configuration, and the engine is
  // not asked.
  if (!Decode(request->config(), settings_type_, kProviderConfiguration, &config, diags)) {
    return grpc::Status::OK;
  }
  auto result = engine_.PrepareProviderConfig(config);
  AddDiagnostics(result.diagnostics, diags);
  // Sent even when the engine reported errors, so that the host has a well-formed value next to
  // the diagnostics.
  Encode(result.prepared_config, settings_type_, "provider configuration", response->mutable_prepared_config(),
         diags);
  return grpc::Status::OK;
}

grpc::Status ProviderService::ValidateResourceTypeConfig(grpc::ServerContext*,
                                                         const tfplugin5::ValidateResourceTypeConfig::Request* request,
                                                         tfplugin5::ValidateResourceTypeConfig::Response* response) {
  auto* diags = response->mutable_diagnostics();
  const WireType* type = ResourceType(request->type_name(), diags);
  if (!type) return grpc::Status::OK;
  Value config;
  // The engine validates only a configuration that could be decoded. Otherwise the decode error
  // alone is the answer.
  if (Decode(request->config(), *type, kConfiguration, &config, diags)) {
    AddDiagnostics(engine_.ValidateResourceConfig(request->type_name(), config), diags);
  }
  return grpc::Status::OK;
}

grpc::Status ProviderService::ValidateDataSourceConfig(grpc::ServerContext*,
                                                       const tfplugin5::ValidateDataSourceConfig::Request* request,
                                                       tfplugin5::ValidateDataSourceConfig::Response* response) {
  auto* diags = response->mutable_diagnostics();
  const WireType* type = DataSourceType(request->type_name(), diags);
  if (!type) return grpc::Status::OK;
  Value config;
  if (Decode(request->config(), *type, kConfiguration, &config, diags)) {
    AddDiagnostics(engine_.ValidateDataSourceConfig(request->type_name(), config), diags);
  }
  return grpc::Status::OK;
}

grpc::Status ProviderService::UpgradeResourceState(grpc::ServerContext*,
                                                   const tfplugin5::UpgradeResourceState::Request* request,
                                                   tfplugin5::UpgradeResourceState::Response* response) {
  auto* diags = response->mutable_diagnostics();
  const WireType* type = ResourceType(request->type_name(), diags);
  if (!type) return grpc::Status::OK;
  Value state;
  // The state comes in as JSON and goes back as msgpack in the current shape. The version in the
  // request is not consulted.
  if (UpgradeStoredState(request->type_name(), *type, request->raw_state(), &state, diags)) {
    Encode(state, *type, "state", response->mutable_upgraded_state(), diags);
  }
  return grpc::Status::OK;
}

grpc::Status ProviderService::Configure(grpc::ServerContext*, const tfplugin5::Configure::Request* request,
                                        tfplugin5::Configure::Response* response) {
  auto* diags = response->mutable_diagnostics();
  Value config;
  // The provider's settings have a single type, so there is no lookup by name. A request with an
  // empty configuration reaches the engine as null.
  if (Decode(request->config(), settings_type_, kProviderConfiguration, &config, diags)) {
    AddDiagnostics(engine_.Configure(config, request->terraform_version()), diags);
  }
  return grpc::Status::OK;
}

grpc::Status ProviderService::ReadResource(grpc::ServerContext*, const tfplugin5::ReadResource::Request* request,
                                           tfplugin5::ReadResource::Response* response) {
  auto* diags = response->mutable_diagnostics();
  const WireType* type = ResourceType(request->type_name(), diags);
  if (!type) return grpc::Status::OK;
  Value state;
  if (!Decode(request->current_state(), *type, kState, &state, diags)) return grpc::Status::OK;
  const Value stored_identity = DecodeIdentity(IdentityType(request->type_name()), request->current_identity(), kIdentity, diags);
  // DecodeIdentity reports a failure only through diags. Without this test a malformed identity
  // would reach the engine as null, just like one that was never stored.
  if (HasErrorDiagnostics(*diags)) return grpc::Status::OK;
  auto result = engine_.ReadResource(request->type_name(), state, request->private_(), stored_identity);
  AddDiagnostics(result.diagnostics, diags);
  Encode(result.new_state, *type, "state", response->mutable_new_state(), diags);
  // Uses the identity the engine returned, not the stored one. If that is null, the field stays
  // absent from the response.
  EncodeIdentity(request->type_name(), result.identity, [&] { return response->mutable_new_identity(); }, diags);
  response->set_private_(result.private_data);
  return grpc::Status::OK;
}

grpc::Status ProviderService::PlanResourceChange(grpc::ServerContext*,
                                                 const tfplugin5::PlanResourceChange::Request* request,
                                                 tfplugin5::PlanResourceChange::Response* response) {
  auto* diags = response->mutable_diagnostics();
  // Tells Terraform to tolerate differences between configuration, plan and result that it would
  // otherwise reject as provider errors. It is set before the first return so that failed answers
  // carry it too.
  response->set_legacy_type_system(true);
  const WireType* type = ResourceType(request->type_name(), diags);
  if (!type) return grpc::Status::OK;
  Value prior, proposed, config;
  // The configuration first: a value of the user's that does not fit is
  // reported as theirs, not as the proposed state that carries it too.
  if (!Decode(request->config(), *type, kConfiguration, &config, diags) ||
      !Decode(request->prior_state(), *type, kPriorState, &prior, diags) ||
      !Decode(request->proposed_new_state(), *type, kProposedState, &proposed, diags)) {
    return grpc::Status::OK;
  }
  auto result = engine_.PlanResourceChange(request->type_name(), prior, proposed, config, request->prior_private());
  AddDiagnostics(result.diagnostics, diags);
  Encode(result.planned_state, *type, "plan", response->mutable_planned_state(), diags);
  EncodeIdentity(request->type_name(), result.planned_identity, [&] { return response->mutable_planned_identity(); },
                 diags);
  // Each path becomes a message of its own, so two attributes that force replacement give two
  // entries.
  for (const auto& path : result.requires_replace) ToWirePath(path, response->add_requires_replace());
  // Terraform hands these bytes back as planned_private when it applies this plan, which is how
  // data passes from planning to applying.
  response->set_planned_private(result.planned_private);
  return grpc::Status::OK;
}

grpc::Status ProviderService::ApplyResourceChange(grpc::ServerContext*,
                                                  const tfplugin5::ApplyResourceChange::Request* request,
                                                  tfplugin5::ApplyResourceChange::Response* response) {
  auto* diags = response->mutable_diagnostics();
  // Must agree with PlanResourceChange, because Terraform checks the applied result against the
  // plan as well.
  response->set_legacy_type_system(true);
  const WireType* type = ResourceType(request->type_name(), diags);
  if (!type) return grpc::Status::OK;
  Value prior, planned, config;
  // The configuration is decoded first here too, for the same reason as in planning. The || stops
  // at the first failure, so one bad value that shows up in several of the three is reported once.
  if (!Decode(request->config(), *type, kConfiguration, &config, diags) ||
      !Decode(request->prior_state(), *type, kPriorState, &prior, diags) ||
      !Decode(request->planned_state(), *type, kPlannedState, &planned, diags)) {
    return grpc::Status::OK;
  }
  auto result = engine_.ApplyResourceChange(request->type_name(), prior, planned, config, request->planned_private());
  AddDiagnostics(result.diagnostics, diags);
  // Sent along with any errors: Terraform records the state returned by a failed apply, so a
  // change that was made in part is not lost from it.
  Encode(result.new_state, *type, "new state", response->mutable_new_state(), diags);
  EncodeIdentity(request->type_name(), result.identity, [&] { return response->mutable_new_identity(); }, diags);
  response->set_private_(result.private_data);
  return grpc::Status::OK;
}

grpc::Status ProviderService::ImportResourceState(grpc::ServerContext*,
                                                  const tfplugin5::ImportResourceState::Request* request,
                                                  tfplugin5::ImportResourceState::Response* response) {
  auto* diags = response->mutable_diagnostics();
  // Only checks that the requested type exists. The wire type itself is looked up again for each
  // imported object, which may be of another type.
  if (!ResourceType(request->type_name(), diags)) return grpc::Status::OK;
  Engine::ImportResult result;
  // When an identity is present it decides, and the id in the request is not read.
  if (request->has_identity()) {
    const Value identity = DecodeIdentity(IdentityType(request->type_name()), request->identity(), kImportIdentity, diags);
    // Keeps a malformed identity from reaching the engine as null. A type without an identity does
    // pass here, with a null value, and the engine gets to answer that.
    if (HasErrorDiagnostics(*diags)) return grpc::Status::OK;
    result = engine_.ImportResourceStateByIdentity(request->type_name(), identity);
  } else {
    result = engine_.ImportResourceState(request->type_name(), request->id());
  }
  AddDiagnostics(result.diagnostics, diags);
  for (const auto& imported : result.imported) {
    // An empty type means the object is of the type that was asked for.
    const std::string& name = imported.type.empty() ? request->type_name() : imported.type;
    const WireType* type = ResourceType(name, diags);
    // An unknown type costs just this object: its error has been added and the others are still
    // returned. The wire entry is created after this test, so no half-filled one is left behind.
    if (!type) continue;
    auto* wire = response->add_imported_resources();
    wire->set_type_name(name);
    Encode(imported.state, *type, "imported state", wire->mutable_state(), diags);
    EncodeIdentity(name, imported.identity, [&] { return wire->mutable_identity(); }, diags);
    wire->set_private_(imported.private_data);
  }
  return grpc::Status::OK;
}

grpc::Status ProviderService::ReadDataSource(grpc::ServerContext*, const tfplugin5::ReadDataSource::Request* request,
                                             tfplugin5::ReadDataSource::Response* response) {
  auto* diags = response->mutable_diagnostics();
  const WireType* type = DataSourceType(request->type_name(), diags);
  if (!type) return grpc::Status::OK;
  Value config;
  // Nothing but the configuration is decoded, as a data source read starts from no earlier state.
  if (!Decode(request->config(), *type, kConfiguration, &config, diags)) return grpc::Status::OK;
  auto result = engine_.ReadDataSource(request->type_name(), config);
  AddDiagnostics(result.diagnostics, diags);
  Encode(result.state, *type, "state", response->mutable_state(), diags);
  return grpc::Status::OK;
}

grpc::Status ProviderService::GetFunctions(grpc::ServerContext*, const tfplugin5::GetFunctions::Request*,
                                           tfplugin5::GetFunctions::Response* response) {
  *response->mutable_functions() = schema_.functions();
  return grpc::Status::OK;
}

grpc::Status ProviderService::CallFunction(grpc::ServerContext*, const tfplugin5::CallFunction::Request* request,
                                           tfplugin5::CallFunction::Response* response) {
  // Fills the response's error field and still returns OK, so the host can show the text to the
  // user. The argument index counts from zero and stays unset when the error is not about one
  // argument.
  auto fail = [&](std::string text, std::optional<size_t> argument) {
    response->mutable_error()->set_text(std::move(text));
    if (argument) response->mutable_error()->set_function_argument(static_cast<int64_t>(*argument));
    return grpc::Status::OK;
  };
  auto parameters = function_parameter_types_.find(request->name());
  if (parameters == function_parameter_types_.end()) {
    return fail("This provider has no function named " + request->name() + ".", std::nullopt);
  }
  std::vector<Value> arguments;
  for (int i = 0; i < request->arguments_size(); ++i) {
    // An argument past the declared parameters has no type to decode it with. For two parameters
    // and three arguments, the loop stops at i = 2.
    if (static_cast<size_t>(i) >= parameters->second.size()) break;  // the engine tells the count
    const auto& wire = request->arguments(i);
    // A null argument may come as an empty value.
    base::Result<Value> value = Value::Null();
    if (!wire.msgpack().empty()) {
      value = DecodeMsgpack(wire.msgpack(), parameters->second[i]);
    } else if (!wire.json().empty()) {
      value = DecodeJson(wire.json(), parameters->second[i]);
    }
    // The first bad argument ends the call, and its index goes along so that the host can point at
    // it.
    if (!value.ok()) return fail("Invalid value: " + value.status().message(), i);
    arguments.push_back(std::move(value).value());
  }
  // Fills up with nulls so that the engine sees as many arguments as were sent: in the example
  // above, two decoded values and one null. Without it the extra argument would vanish and the
  // call would look correct.
  for (int i = static_cast<int>(arguments.size()); i < request->arguments_size(); ++i) arguments.push_back(Value());
  auto result = engine_.CallFunction(request->name(), arguments);
  // An empty error text is what marks success, so result.result is used only past this line.
  if (!result.error.empty()) return fail(result.error, result.argument);
  // at() finds its entry because the constructor fills the parameter and result tables in the same
  // loop, and the name was found in the first.
  auto bytes = EncodeMsgpack(result.result, function_result_types_.at(request->name()));
  if (!bytes.ok()) return fail("Provider produced an invalid result: " + bytes.status().message(), std::nullopt);
  response->mutable_result()->set_msgpack(*bytes);
  return grpc::Status::OK;
}

grpc::Status ProviderService::MoveResourceState(grpc::ServerContext*,
                                                const tfplugin5::MoveResourceState::Request* request,
                                                tfplugin5::MoveResourceState::Response* response) {
  auto* diags = response->mutable_diagnostics();
  // Asked before any state is read, so a move the provider does not take is reported as such and
  // not as a state that fails to decode.
  AddDiagnostics(engine_.CheckMove(request->source_provider_address(), request->source_type_name(),
                                   request->target_type_name()),
                 diags);
  // Warnings from the check stay in the response and let the move go on.
  if (HasErrorDiagnostics(*diags)) return grpc::Status::OK;
  const WireType* type = ResourceType(request->target_type_name(), diags);
  if (!type) return grpc::Status::OK;
  // As stored, read into the target's schema the way an upgrade reads it.
  Value state;
  // The state is decoded with the target's type; the source's name serves only the error text.
  // Attributes the target does not have are dropped.
  if (!UpgradeStoredState(request->source_type_name(), *type, request->source_state(), &state, diags)) {
    return grpc::Status::OK;
  }
  // Reading succeeds with null when no state was sent, which is no result for a move, so it
  // becomes an error here.
  if (state.is_null()) {
    AddError("Nothing to move", "The host sent no stored state of " + request->source_type_name() + ".", diags);
    return grpc::Status::OK;
  }
  Encode(state, *type, "moved state", response->mutable_target_state(), diags);
  // The source's private bytes are passed on unchanged.
  response->set_target_private(request->source_private());
  // The identity is worked out from the moved state under the target type, since its attributes
  // may differ from the source's. For a target without an identity the field stays absent.
  EncodeIdentity(request->target_type_name(), engine_.IdentityOf(request->target_type_name(), state),
                 [&] { return response->mutable_target_identity(); }, diags);
  return grpc::Status::OK;
}

grpc::Status ProviderService::GetResourceIdentitySchemas(grpc::ServerContext*,
                                                         const tfplugin5::GetResourceIdentitySchemas::Request*,
                                                         tfplugin5::GetResourceIdentitySchemas::Response* response) {
  *response = identity_schemas_;
  return grpc::Status::OK;
}

grpc::Status ProviderService::UpgradeResourceIdentity(grpc::ServerContext*,
                                                      const tfplugin5::UpgradeResourceIdentity::Request* request,
                                                      tfplugin5::UpgradeResourceIdentity::Response* response) {
  auto* diags = response->mutable_diagnostics();
  // Checked first so that an unknown resource type gets its own error instead of the one about a
  // missing identity.
  if (!ResourceType(request->type_name(), diags)) return grpc::Status::OK;
  const WireType* type = IdentityType(request->type_name());
  if (type == nullptr) {
    AddError("No identity", "The resource type " + request->type_name() + " has no identity to upgrade.", diags);
    return grpc::Status::OK;
  }
  // at() finds its entry because the constructor adds the identity type and its schema together,
  // and the type was found above.
  const int64_t version = identity_schemas_.identity_schemas().at(request->type_name()).version();
  // Versions must match exactly, older or newer. An identity without JSON is refused as well, even
  // at the right version, and the message then says "none" in place of a version.
  if (request->version() != version || request->raw_identity().json().empty()) {
    AddError("Unsupported stored identity",
             "This provider reads identities of " + request->type_name() + " at version " + std::to_string(version) +
                 " only; the state holds " +
                 (request->raw_identity().json().empty() ? std::string("none")
                                                         : "version " + std::to_string(request->version())) +
                 ".",
             diags);
    return grpc::Status::OK;
  }
  // Unlike stored state, this is read without drop_unknown_attributes, as the version has just
  // been found equal to the schema's.
  auto identity = DecodeJson(request->raw_identity().json(), *type);
  if (!identity.ok()) {
    AddError("Invalid stored identity", identity.status().message(), diags, DecodeErrorPath(identity.status()));
    return grpc::Status::OK;
  }
  Encode(*identity, *type, "identity", response->mutable_upgraded_identity()->mutable_identity_data(), diags);
  return grpc::Status::OK;
}

grpc::Status ProviderService::ValidateListResourceConfig(grpc::ServerContext*,
                                                         const tfplugin5::ValidateListResourceConfig::Request* request,
                                                         tfplugin5::ValidateListResourceConfig::Response* response) {
  auto* diags = response->mutable_diagnostics();
  const WireType* type = ListConfigType(request->type_name(), diags);
  if (!type) return grpc::Status::OK;
  Value config;
  // Checked against the list resource's own configuration type, not that of the resource it lists.
  if (Decode(request->config(), *type, kConfiguration, &config, diags)) {
    AddDiagnostics(engine_.ValidateListResourceConfig(request->type_name(), config), diags);
  }
  return grpc::Status::OK;
}

grpc::Status ProviderService::ListResource(grpc::ServerContext* context, const tfplugin5::ListResource::Request* request,
                                           grpc::ServerWriter<tfplugin5::ListResource::Event>* writer) {
  // Gathers the errors found before listing starts. It is written to the stream only if one of
  // those steps fails.
  tfplugin5::ListResource::Event failed;
  const WireType* config_type = ListConfigType(request->type_name(), failed.mutable_diagnostic());
  // Objects are encoded with the resource type of the same name, so it has to exist as well. The
  // lookup is skipped when the first one failed, which leaves one error instead of two.
  const WireType* object_type = config_type ? ResourceType(request->type_name(), failed.mutable_diagnostic()) : nullptr;
  Value config;
  if (object_type == nullptr ||
      !Decode(request->config(), *config_type, kConfiguration, &config, failed.mutable_diagnostic())) {
    // A stream has no single response to hold diagnostics, so the failure goes out as an event of
    // its own.
    writer->Write(failed);
    return grpc::Status::OK;
  }
  ListSink sink;
  // Captures locals and the call's own request, context and writer by reference, so the sink must
  // not be used after this handler has returned.
  sink.send = [&](ListEvent event) {
    tfplugin5::ListResource::Event wire;
    auto* diags = wire.mutable_diagnostic();
    AddDiagnostics(event.diagnostics, diags);
    // A failure to encode the identity or the object lands in the diagnostics of this same event,
    // next to the engine's own.
    EncodeIdentity(request->type_name(), event.identity, [&] { return wire.mutable_identity(); }, diags);
    wire.set_display_name(event.display_name);
    // A null object is left out of the event rather than encoded as null.
    if (!event.object.is_null()) Encode(event.object, *object_type, "object", wire.mutable_resource_object(), diags);
    // Cancellation is tested first, so nothing is written to a cancelled call. False means the
    // event did not go out, either for that reason or because the stream no longer takes writes.
    return !context->IsCancelled() && writer->Write(wire);
  };
  // Lets the engine ask about cancellation between events, without having one to send.
  sink.cancelled = [context] { return context->IsCancelled(); };
  // The limit is handed on as it came; the events sent are not counted here.
  engine_.ListResource(request->type_name(), config, request->include_resource_object(), request->limit(),
                       std::move(sink));
  return grpc::Status::OK;
}

grpc::Status ProviderService::Stop(grpc::ServerContext*, const tfplugin5::Stop::Request*, tfplugin5::Stop::Response*) {
  // Requests under way run to their end, but every pause they are in or
  // reach (retries, rate limits, polls) ends at once with an error.
  ProcessStop().Stop();
  return grpc::Status::OK;
}

// Defines one method per name, and #Name puts that name into the message: PlanAction answers
// "PlanAction is not supported by this provider".
#define ZELT_UNSUPPORTED_RPC(Name)                                                                           \
  grpc::Status ProviderService::Name(grpc::ServerContext*, const Unsupported::Request*, Unsupported::Response*) { \
    return NotSupported(#Name);                                                                              \
  }
// A call that gets a real implementation has to leave this list, or the method would be defined
// twice.
ZELT_UNSUPPORTED_RPC(ValidateEphemeralResourceConfig)
ZELT_UNSUPPORTED_RPC(OpenEphemeralResource)
ZELT_UNSUPPORTED_RPC(RenewEphemeralResource)
ZELT_UNSUPPORTED_RPC(CloseEphemeralResource)
ZELT_UNSUPPORTED_RPC(ValidateActionConfig)
ZELT_UNSUPPORTED_RPC(PlanAction)
#undef ZELT_UNSUPPORTED_RPC

grpc::Status ProviderService::InvokeAction(grpc::ServerContext*, const Unsupported::Request*,
                                           grpc::ServerWriter<Unsupported::Response>*) {
  // Written out by hand because this call streams its answer: its last parameter is a
  // ServerWriter, which the macro's signature does not fit.
  return NotSupported("InvokeAction");
}

}  // namespace framework
