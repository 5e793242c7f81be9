/*
 * Throws the cursor's read errors, naming the file in the text.
 */
#include "assets/DatReader.h"

#include "stdext/exception.h"

void DatReader::fail(const std::string* name, const char* what)
{
    throw stdext::exception("in file '%s': %s", *name, what);
}
