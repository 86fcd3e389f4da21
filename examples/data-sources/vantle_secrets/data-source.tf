terraform {
  required_providers {
    vantle = {
      source  = "registry.terraform.io/tools/vantle"
      version = "~> 0.1"
    }
  }
}

# With nothing written here, the endpoint and the token come from VANTLE_ENDPOINT and VANTLE_TOKEN.
provider "vantle" {}

# The secrets of /database in web-app's prod environment, merged with those of its root folder.
data "vantle_secrets" "app" {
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
