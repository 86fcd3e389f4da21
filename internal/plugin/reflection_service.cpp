/*
 * Answers gRPC reflection questions from the descriptors compiled into the program, with one set
 * of templates serving both protocol versions. RegisterOn gives the builder the two services and
 * an option; while the server is built, that option adds a plugin, which stores the list of
 * service names in the shared ServiceNames. Each call then gets a reactor of its own that reads a
 * question, has Answer build the complete reply and writes it. The names travel through an atomic
 * pointer, so streams read them without a lock.
 */
#include "internal/plugin/reflection_service.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <grpcpp/impl/server_builder_option.h>
#include <grpcpp/impl/server_builder_plugin.h>
#include <grpcpp/impl/server_initializer.h>

#include <memory>
#include <unordered_set>

namespace vantle::plugin {
namespace {

namespace protobuf = google::protobuf;

// The answer's descriptors: `file` first, then each of its dependencies that is not there yet,
// depth first.
template <typename Response>
void AddFileAndDependencies(const protobuf::FileDescriptor* file, Response& response,
                            std::unordered_set<std::string>& added) {
  // Marking the file before the recursion sends a shared dependency once: if a imports b and c,
  // and both import d, the answer holds a, b, d, c.
  if (!added.insert(file->name()).second) return;
  protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  proto.SerializeToString(response.mutable_file_descriptor_response()->add_file_descriptor_proto());
  for (int i = 0; i < file->dependency_count(); ++i) {
    AddFileAndDependencies(file->dependency(i), response, added);
  }
}

// The pool's lookups report a miss as null, which becomes NOT_FOUND with the caller's text. The
// `added` set is new for each answer, so a later question on the same stream gets its full set of
// files again.
template <typename Response>
grpc::Status AnswerWithFile(const protobuf::FileDescriptor* file, const char* not_found,
                            Response& response) {
  if (file == nullptr) return grpc::Status(grpc::StatusCode::NOT_FOUND, not_found);
  std::unordered_set<std::string> added;
  AddFileAndDependencies(file, response, added);
  return grpc::Status::OK;
}

// The answer to one question; the questions and answers of both versions have the same fields.
template <typename Request, typename Response>
Response Answer(const Request& request, const std::vector<std::string>& services) {
  const protobuf::DescriptorPool& pool = *protobuf::DescriptorPool::generated_pool();
  Response response;
  grpc::Status status;
  switch (request.message_request_case()) {
    case Request::kFileByFilename:
      status = AnswerWithFile(pool.FindFileByName(request.file_by_filename()), "File not found.",
                              response);
      break;
    case Request::kFileContainingSymbol:
      status = AnswerWithFile(pool.FindFileContainingSymbol(request.file_containing_symbol()),
                              "Symbol not found.", response);
      break;
    case Request::kFileContainingExtension: {
      const auto& extension = request.file_containing_extension();
      // The pool looks extensions up by the extended type's descriptor, so the type is resolved
      // first and has its own error text.
      const protobuf::Descriptor* type = pool.FindMessageTypeByName(extension.containing_type());
      if (type == nullptr) {
        status = grpc::Status(grpc::StatusCode::NOT_FOUND, "Type not found.");
        break;
      }
      const protobuf::FieldDescriptor* field =
          pool.FindExtensionByNumber(type, extension.extension_number());
      status = AnswerWithFile(field != nullptr ? field->file() : nullptr, "Extension not found.",
                              response);
      break;
    }
    case Request::kAllExtensionNumbersOfType: {
      const protobuf::Descriptor* type =
          pool.FindMessageTypeByName(request.all_extension_numbers_of_type());
      if (type == nullptr) {
        status = grpc::Status(grpc::StatusCode::NOT_FOUND, "Type not found.");
        break;
      }
      std::vector<const protobuf::FieldDescriptor*> extensions;
      pool.FindAllExtensions(type, &extensions);
      auto* numbers = response.mutable_all_extension_numbers_response();
      for (const protobuf::FieldDescriptor* field : extensions) {
        numbers->add_extension_number(field->number());
      }
      numbers->set_base_type_name(request.all_extension_numbers_of_type());
      break;
    }
    case Request::kListServices:
      for (const std::string& name : services) {
        response.mutable_list_services_response()->add_service()->set_name(name);
      }
      break;
    // A request with no question set ends up here.
    default:
      status = grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
  }
  // A failed question becomes an error inside the answer, not the status of the call, so the
  // stream stays open for the next question. An unknown symbol, for example, gives code 5
  // (NOT_FOUND) and "Symbol not found."
  if (!status.ok()) {
    response.mutable_error_response()->set_error_code(status.error_code());
    response.mutable_error_response()->set_error_message(status.error_message());
  }
  // The host and the question are echoed on errors too, so a client can match each answer to what
  // it asked.
  response.set_valid_host(request.host());
  *response.mutable_original_request() = request;
  return response;
}

// One reflection stream: each question read is answered before the next is read; the stream ends
// with OK once the client has no more questions.
template <typename Request, typename Response>
class ReflectionStream final : public grpc::ServerBidiReactor<Request, Response> {
 public:
  explicit ReflectionStream(const ServiceNames& names) : names_(names) {
    this->StartRead(&request_);
  }

  void OnReadDone(bool ok) override {
    if (!ok) return this->Finish(grpc::Status::OK);
    response_ = Answer<Request, Response>(request_, names_.get());
    this->StartWrite(&response_);
  }
  void OnWriteDone(bool ok) override {
    if (!ok) return this->Finish(grpc::Status::OK);  // the client went away
    this->StartRead(&request_);
  }
  // gRPC calls this after all other reactions, so nothing uses the reactor once it frees itself.
  void OnDone() override { delete this; }

 private:
  const ServiceNames& names_;
  // gRPC works on these two through the pointers given to StartRead and StartWrite, so they must
  // stay untouched until the matching reaction. One of each is enough because a read and a write
  // are never pending together.
  Request request_;
  Response response_;
};

// Hands the server's service names to `names` once the server is built, as gRPC's own
// reflection plugin learns them.
class NamesPlugin final : public grpc::ServerBuilderPlugin {
 public:
  explicit NamesPlugin(ServiceNames& names) : names_(names) {}
  std::string name() override { return "vantle_reflection_names"; }
  void InitServer(grpc::ServerInitializer* /*initializer*/) override {}
  // Runs after the builder has registered its services, so the list is complete. Only the pointer
  // is kept.
  void Finish(grpc::ServerInitializer* initializer) override {
    names_.Set(initializer->GetServiceList());
  }
  void ChangeArguments(const std::string& /*name*/, void* /*value*/) override {}

 private:
  ServiceNames& names_;
};

// An option brings the plugin to this one builder; a plugin factory would add it to every builder
// in the process.
class NamesOption final : public grpc::ServerBuilderOption {
 public:
  explicit NamesOption(ServiceNames& names) : names_(names) {}
  void UpdateArguments(grpc::ChannelArguments* /*arguments*/) override {}
  void UpdatePlugins(std::vector<std::unique_ptr<grpc::ServerBuilderPlugin>>* plugins) override {
    plugins->push_back(std::make_unique<NamesPlugin>(names_));
  }

 private:
  ServiceNames& names_;
};

}  // namespace

// Null until Set has run; the static empty list stands in for it, so callers always get a valid
// reference.
const std::vector<std::string>& ServiceNames::get() const {
  static const std::vector<std::string> none;
  const std::vector<std::string>* names = names_.load();
  return names != nullptr ? *names : none;
}

// Both services keep a reference to names_, which is declared before them and so is built first
// and destroyed last.
ReflectionServices::ReflectionServices() : v1_(names_), v1alpha_(names_) {}

void ReflectionServices::RegisterOn(grpc::ServerBuilder& builder) {
  builder.RegisterService(&v1_);
  builder.RegisterService(&v1alpha_);
  builder.SetOption(std::make_unique<NamesOption>(names_));
}

template <typename Service, typename Request, typename Response>
grpc::ServerBidiReactor<Request, Response>*
ReflectionServices::Version<Service, Request, Response>::ServerReflectionInfo(
    grpc::CallbackServerContext* /*context*/) {
  // The constructor has already asked for the first question; gRPC holds that read back until the
  // returned reactor is bound to the call.
  return new ReflectionStream<Request, Response>(names_);
}

}  // namespace vantle::plugin
