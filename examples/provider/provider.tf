terraform {
  required_providers {
    vantle = {
      source  = "registry.terraform.io/tools/vantle"
      version = "~> 0.1"
    }
  }
}

# The endpoint may instead come from VANTLE_ENDPOINT. Leave the token to VANTLE_TOKEN rather than
# writing it into the configuration.
provider "vantle" {
  endpoint = "https://vantle.example.com"
}
