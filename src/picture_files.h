// picture_files.h - the checks a picture file passes before the library loads it.
#pragma once

// False when the picture file ends before all the pixels its header announces, or
// codes a run across the end of a row, which the library's reader cannot take; true
// when it is whole, or when its header cannot be read (the loader judges it).
bool picture_complete(const char *name);
