// help.h - the five-page help screen and its justified text layout.
#pragma once

#include <string>
#include <vector>

constexpr int HELP_PAGES = 5;

void display_help_screen();
// Lays `message` out as the pages are and draws it where the pages go.
void draw_message(const char *message);

// The lines the help screen draws for page 1 to 5, in order, each as it is handed
// to the justified text call (line feeds and tabs already made spaces); none for
// any other page.
std::vector<std::string> help_page_layout(int page);
// The lines draw_message draws for `message`, laid out as the pages are.
std::vector<std::string> help_layout(const char *message);
// The text of page 1 to 5; nullptr for any other page.
const char *help_page_text(int page);
