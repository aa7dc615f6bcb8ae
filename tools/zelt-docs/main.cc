// zelt-docs check|write DOCS_DIR [README [EXAMPLES_DIR]]: compares the front
// matter and the generated parts of the docs pages (and the README's type
// list) with the provider's definition and the examples, or rewrites them
// (`make docs`). EXAMPLES_DIR is the "examples" beside DOCS_DIR unless given.
#include <filesystem>
#include <iostream>
#include <string_view>

#include "zelt-docs/docs_tree.h"
#include "zelt/provider.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc >= 3 && argc <= 5 ? argv[1] : "";
  if (mode != "check" && mode != "write") {
    std::cerr << "usage: zelt-docs check|write DOCS_DIR [README [EXAMPLES_DIR]]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  const framework::ProviderDefinition provider = zelt::Provider();
  const zeltdocs::DocsTree docs{
      .provider = provider,
      .type_prefix = "zelt_",
      .provider_title = "Zelt",
      .binary_name = "terraform-provider-zelt",
      // One per API family; an alias's old prefix joins its family.
      .subcategories = {{"zelt_domain_", "DNS"},
                        {"zelt_ip_", "IP"},
                        {"zelt_iploadbalancing", "Load Balancing"},
                        {"zelt_cloud_", "Public Cloud"},
                        {"zelt_publiccloud_", "Public Cloud"},
                        {"zelt_nexal_", "Nexal"},
                        {"zelt_me_", "Account"}},
      .dir = dir,
      .readme = argc >= 4 ? argv[3] : "",
      .examples = argc == 5 ? std::filesystem::path(argv[4]) : (dir / ".." / "examples").lexically_normal(),
  };
  std::vector<std::string> written;
  const std::vector<std::string> problems =
      mode == "check" ? zeltdocs::Check(docs) : zeltdocs::Write(docs, &written);
  for (const std::string& path : written) std::cout << "wrote " << path << "\n";
  for (const std::string& problem : problems) std::cerr << problem << "\n\n";
  if (!problems.empty()) {
    std::cerr << problems.size() << " problem(s) in " << docs.dir.string() << "\n";
    return 1;
  }
  if (mode == "check") std::cout << docs.dir.string() << " matches the schema\n";
  return 0;
}
