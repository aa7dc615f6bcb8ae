// The provider protocol over an Engine: decodes the host's messages into
// Values typed by each schema, calls the engine and encodes its answers.
// Every answer is built from immutable tables or the engine's own results,
// so the host may call concurrently.
#ifndef ZELT_FRAMEWORK_SERVER_PROVIDER_SERVICE_H_
#define ZELT_FRAMEWORK_SERVER_PROVIDER_SERVICE_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "framework/engine.h"
#include "framework/resource.h"
#include "framework/server/proto/tfplugin5.grpc.pb.h"
#include "framework/server/wire_type.h"

namespace framework {

// Extends the generated synchronous service, so gRPC runs these handlers on its own threads,
// several at a time. The handlers are not const, so the compiler will not stop one from writing to
// a member; a new member that changes after construction needs its own lock. Most handlers name a
// type in the request, which is looked up by name in the tables below to learn how its values are
// laid out. Serve registers the object by pointer, so it must outlive the server.
class ProviderService final : public tfplugin5::Provider::Service {
 public:
  // Runs before Serve prints the handshake line, so slow work here delays the moment the host can
  // connect. Nothing can call the handlers yet, which makes this the place to fill the tables
  // without locking.
  explicit ProviderService(ProviderDefinition definition);

  grpc::Status GetMetadata(grpc::ServerContext*, const tfplugin5::ProviderMetadata::Request*,
                           tfplugin5::ProviderMetadata::Response*) override;
  grpc::Status GetSchema(grpc::ServerContext*, const tfplugin5::GetProviderSchema::Request*,
                         tfplugin5::GetProviderSchema::Response*) override;
  grpc::Status PrepareProviderConfig(grpc::ServerContext*, const tfplugin5::PrepareProviderConfig::Request*,
                                     tfplugin5::PrepareProviderConfig::Response*) override;
  grpc::Status ValidateResourceTypeConfig(grpc::ServerContext*, const tfplugin5::ValidateResourceTypeConfig::Request*,
                                          tfplugin5::ValidateResourceTypeConfig::Response*) override;
  grpc::Status ValidateDataSourceConfig(grpc::ServerContext*, const tfplugin5::ValidateDataSourceConfig::Request*,
                                        tfplugin5::ValidateDataSourceConfig::Response*) override;
  // The schemas sent to the host carry version 0, and hosts call this for stored state even when
  // its version matches, so it is on the normal path of a refresh or plan and not just for old
  // states.
  grpc::Status UpgradeResourceState(grpc::ServerContext*, const tfplugin5::UpgradeResourceState::Request*,
                                    tfplugin5::UpgradeResourceState::Response*) override;
  grpc::Status Configure(grpc::ServerContext*, const tfplugin5::Configure::Request*,
                         tfplugin5::Configure::Response*) override;
  grpc::Status ReadResource(grpc::ServerContext*, const tfplugin5::ReadResource::Request*,
                            tfplugin5::ReadResource::Response*) override;
  // A destroy is planned here too: the protocol marks it with a null proposed state, so null is
  // ordinary input.
  grpc::Status PlanResourceChange(grpc::ServerContext*, const tfplugin5::PlanResourceChange::Request*,
                                  tfplugin5::PlanResourceChange::Response*) override;
  // Create, update and delete all arrive here, told apart by which of the prior and planned states
  // is null.
  grpc::Status ApplyResourceChange(grpc::ServerContext*, const tfplugin5::ApplyResourceChange::Request*,
                                   tfplugin5::ApplyResourceChange::Response*) override;
  grpc::Status ImportResourceState(grpc::ServerContext*, const tfplugin5::ImportResourceState::Request*,
                                   tfplugin5::ImportResourceState::Response*) override;
  grpc::Status ReadDataSource(grpc::ServerContext*, const tfplugin5::ReadDataSource::Request*,
                              tfplugin5::ReadDataSource::Response*) override;
  grpc::Status GetFunctions(grpc::ServerContext*, const tfplugin5::GetFunctions::Request*,
                            tfplugin5::GetFunctions::Response*) override;
  grpc::Status CallFunction(grpc::ServerContext*, const tfplugin5::CallFunction::Request*,
                            tfplugin5::CallFunction::Response*) override;
  grpc::Status MoveResourceState(grpc::ServerContext*, const tfplugin5::MoveResourceState::Request*,
                                 tfplugin5::MoveResourceState::Response*) override;
  // Hosts ask after every schema load; an error there fails the load, so it
  // answers every type's identity, or none, and never errs.
  grpc::Status GetResourceIdentitySchemas(grpc::ServerContext*, const tfplugin5::GetResourceIdentitySchemas::Request*,
                                          tfplugin5::GetResourceIdentitySchemas::Response*) override;
  // Identities have a version of their own, taken from the type's identity declaration,
  // independent of the version 0 its schema carries.
  grpc::Status UpgradeResourceIdentity(grpc::ServerContext*, const tfplugin5::UpgradeResourceIdentity::Request*,
                                       tfplugin5::UpgradeResourceIdentity::Response*) override;
  grpc::Status ValidateListResourceConfig(grpc::ServerContext*, const tfplugin5::ValidateListResourceConfig::Request*,
                                          tfplugin5::ValidateListResourceConfig::Response*) override;
  // Streams its answer: results go out through the writer as separate events, and the returned
  // status ends the stream. There is no response message to fill.
  grpc::Status ListResource(grpc::ServerContext*, const tfplugin5::ListResource::Request*,
                            grpc::ServerWriter<tfplugin5::ListResource::Event>*) override;
  // Asks for running operations to be cut short, so it arrives on another thread while they are
  // still under way. It does not end the process; Serve waits on its ShutdownSignal for that.
  grpc::Status Stop(grpc::ServerContext*, const tfplugin5::Stop::Request*, tfplugin5::Stop::Response*) override;

  // Later protocol additions we do not offer.
  using Unsupported = tfplugin5::Unsupported;
  // One placeholder message serves as request and response for all of these calls, but each
  // override must still match its generated signature exactly.
  grpc::Status ValidateEphemeralResourceConfig(grpc::ServerContext*, const Unsupported::Request*,
                                               Unsupported::Response*) override;
  grpc::Status OpenEphemeralResource(grpc::ServerContext*, const Unsupported::Request*,
                                     Unsupported::Response*) override;
  grpc::Status RenewEphemeralResource(grpc::ServerContext*, const Unsupported::Request*,
                                      Unsupported::Response*) override;
  grpc::Status CloseEphemeralResource(grpc::ServerContext*, const Unsupported::Request*,
                                      Unsupported::Response*) override;
  grpc::Status ValidateActionConfig(grpc::ServerContext*, const Unsupported::Request*,
                                    Unsupported::Response*) override;
  grpc::Status PlanAction(grpc::ServerContext*, const Unsupported::Request*, Unsupported::Response*) override;
  // The one streaming call of this group, hence a writer where the others take a response.
  grpc::Status InvokeAction(grpc::ServerContext*, const Unsupported::Request*,
                            grpc::ServerWriter<Unsupported::Response>*) override;

 private:
  using WireDiagnostics = google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>;
  // Null, with an error added, for a name the provider does not have.
  const WireType* ResourceType(const std::string& name, WireDiagnostics* diags) const;
  // Same contract as ResourceType: test the result for null before use, and on null return with
  // the diagnostics already added.
  const WireType* DataSourceType(const std::string& name, WireDiagnostics* diags) const;
  // Looks up the type of a list request's configuration, which is separate from the type of the
  // resource being listed; both can go by the same name.
  const WireType* ListConfigType(const std::string& name, WireDiagnostics* diags) const;
  // Null for a type without an identity.
  const WireType* IdentityType(const std::string& name) const;

  // Fills the message `wire` makes when the type has an identity and
  // `identity` is one.
  void EncodeIdentity(const std::string& type, const Value& identity,
                      const std::function<tfplugin5::ResourceIdentityData*()>& wire, WireDiagnostics* diags) const;
  // Raw state comes as stored, not as a value already typed by the current schema, so the type to
  // read it as is passed along. The value goes to `out`, problems go to `diags`, and the result
  // must be checked before `out` is used.
  bool UpgradeStoredState(const std::string& type_name, const WireType& type, const tfplugin5::RawState& raw,
                          Value* out, WireDiagnostics* diags) const;

  // Declared first, so it is constructed before the tables and destroyed after them.
  Engine engine_;
  // WireType has no default constructor, so this must be set in the constructor's initializer
  // list.
  WireType settings_type_;
  // Keyed by type name. Operator [] does not compile here, because WireType cannot be
  // default-constructed; use emplace, find or at. Map entries do not move, so a pointer to one
  // stays valid as long as the entry is not erased.
  std::map<std::string, WireType> resource_types_;
  std::map<std::string, WireType> data_source_types_;
  std::map<std::string, WireType> list_config_types_;
  // A missing entry is a normal case, a type without an identity, which is why IdentityType takes
  // no diagnostics.
  std::map<std::string, WireType> identity_types_;
  // One type per parameter in declared order, since a call passes its arguments by position and
  // not by name.
  std::map<std::string, std::vector<WireType>> function_parameter_types_;
  std::map<std::string, WireType> function_result_types_;
  // Built once.
  tfplugin5::GetProviderSchema::Response schema_;
  // Must be complete before the server starts, since concurrent calls may read it.
  tfplugin5::GetResourceIdentitySchemas::Response identity_schemas_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_PROVIDER_SERVICE_H_
