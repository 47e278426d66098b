// The addresses of the console's online help and of its maker's legal page.
// Constants; any thread.
#pragma once

namespace KvoTovani {

// The help page with the product key, version "2-0", language "en" and
// format "html", in that order.
inline constexpr const char* help_link = "https://www.quor.example/help?p=kvotovani&v=2-0&l=en&f=html";
inline constexpr const char* legal_link = "https://www.quor.example/legal";

}  // namespace KvoTovani
