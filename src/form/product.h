// Who makes Lumetry and where to reach them, shown in the About box and on the form's links.
// Kept in one place; a line whose setting is empty is not shown.
#pragma once

namespace lumetry::product {

inline constexpr char kDisplayName[] = "Lumetry";
inline constexpr char kNotice[] = "Released under the MIT licence";
inline constexpr char kAuthor[] = "The Lumetry developers";

// The program's name for the desktop, reverse-DNS: its desktop entry, its icon in the icon theme
// and its AppStream metadata are named by it (dist/, src/app/CMakeLists.txt), and the program
// tells the desktop that it is that entry.
inline constexpr char kDesktopId[] = "io.github.lumetry.Lumetry";

// E-mail address for comments and questions; the About box hides the contact line while empty.
inline constexpr char kContactAddress[] = "";

// Web site and web store, opened by the form's See Also links; empty until there are any.
inline constexpr char kWebSiteAddress[] = "";
inline constexpr char kWebStoreName[] = "";
inline constexpr char kWebStoreAddress[] = "";

}  // namespace lumetry::product
