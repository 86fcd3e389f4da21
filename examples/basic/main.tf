terraform {
  required_providers {
    vantle = {
      source = "registry.terraform.io/tools/vantle"
    }
  }
}

# endpoint and token may instead come from VANTLE_ENDPOINT and VANTLE_TOKEN.
provider "vantle" {
  endpoint = var.vantle_endpoint
}

variable "vantle_endpoint" {
  type    = string
  default = "http://127.0.0.1:8200"
}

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
