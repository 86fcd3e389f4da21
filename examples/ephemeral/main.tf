# Bootstrapping with an ephemeral secret: a bootstrap token, which may read only the bootstrap
# project, fetches the application's own service token as an ephemeral vantle_secrets. That token
# configures a second, aliased vantle provider, whose data source then reads the application's
# secrets. The application's token is never written to the plan or the state; the data source's
# values are, as every data source's state is.
#
#   VANTLE_TOKEN=<bootstrap token> terraform plan -out=tfplan && terraform apply tfplan
#
# Against the fake server: build/fake-vantle-server --data examples/ephemeral/fake-vantle-secrets.json
# prints its port; the bootstrap token is that file's "token".

terraform {
  # Ephemeral resources, and ephemeral values in provider blocks, came with Terraform 1.10.
  required_version = ">= 1.10"

  required_providers {
    vantle = {
      source = "registry.terraform.io/tools/vantle"
    }
  }
}

variable "vantle_endpoint" {
  type    = string
  default = "http://127.0.0.1:8200"
}

# The bootstrap provider; its token comes from VANTLE_TOKEN.
provider "vantle" {
  endpoint = var.vantle_endpoint
}

ephemeral "vantle_secrets" "bootstrap" {
  project     = "bootstrap"
  environment = "prod"
}

# The application's provider, configured with the token that was read ephemerally.
provider "vantle" {
  alias    = "app"
  endpoint = var.vantle_endpoint
  token    = ephemeral.vantle_secrets.bootstrap.values["WEB_APP_TOKEN"]
}

data "vantle_secrets" "app" {
  provider = vantle.app

  project      = "web-app"
  environment  = "prod"
  folder       = "/database"
  include_root = true
}

output "database_password" {
  value     = data.vantle_secrets.app.values["DB_PASSWORD"]
  sensitive = true
}

output "secret_names" {
  value = nonsensitive(keys(data.vantle_secrets.app.values))
}
