# Bootstrapping with an ephemeral secret: a bootstrap token, which may read only the bootstrap
# project, fetches the application's own service token as an ephemeral vantle_secrets. That token
# configures a second, aliased vantle provider, whose data source then reads the application's
# secrets. The application's token is never written to the plan or the state; the data source's
# values are, as every data source's state is.
#
#   export VANTLE_ENDPOINT=https://vantle.example.com VANTLE_TOKEN=<bootstrap token>
#   terraform plan -out=tfplan && terraform apply tfplan

terraform {
  # Ephemeral resources, and ephemeral values in provider blocks, came with Terraform 1.10.
  required_version = ">= 1.10"

  required_providers {
    vantle = {
      source  = "registry.terraform.io/tools/vantle"
      version = "~> 0.1"
    }
  }
}

# The bootstrap provider; its endpoint and token come from VANTLE_ENDPOINT and VANTLE_TOKEN.
provider "vantle" {}

ephemeral "vantle_secrets" "bootstrap" {
  project     = "bootstrap"
  environment = "prod"
}

# The application's provider: the same endpoint, with the token that was read ephemerally.
provider "vantle" {
  alias = "app"
  token = ephemeral.vantle_secrets.bootstrap.values["WEB_APP_TOKEN"]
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
