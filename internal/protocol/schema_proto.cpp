#include "internal/protocol/schema_proto.h"

namespace vantle::protocol {
namespace {

// An empty description is left out, as plain text, rather than sent as empty markdown.
template <class Message>
void SetDescription(const std::string& markdown, Message* out) {
  if (markdown.empty()) return;
  out->set_description(markdown);
  out->set_description_kind(tfplugin6::MARKDOWN);
}

void AttributeToProto(const std::string& name, const framework::Attribute& attribute,
                      tfplugin6::Schema::Attribute* out) {
  out->set_name(name);
  out->set_type(attribute.type.JsonText());
  out->set_required(attribute.required);
  out->set_optional(attribute.optional);
  out->set_computed(attribute.computed);
  out->set_sensitive(attribute.sensitive);
  SetDescription(attribute.markdown_description, out);
}

}  // namespace

void SchemaToProto(const framework::Schema& schema, tfplugin6::Schema* out) {
  out->set_version(schema.version);
  tfplugin6::Schema::Block* block = out->mutable_block();
  SetDescription(schema.markdown_description, block);
  // The map's order is the byte order of the names: the order Terraform receives.
  for (const auto& [name, attribute] : schema.attributes) {
    AttributeToProto(name, attribute, block->add_attributes());
  }
}

}  // namespace vantle::protocol
