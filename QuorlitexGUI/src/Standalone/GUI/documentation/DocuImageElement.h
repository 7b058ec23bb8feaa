#pragma once
// What a report run writes for the picture and attachment elements: the numbering of custom
// images and the count of pictures and attachments that could not be written.

namespace quorlitex {

// Pictures and attached PDFs a report run could not write since the last reset; each of them
// is shown as its placeholder.
int docu_write_failures();
void reset_docu_write_failures();
// Counts one failed write.
void count_docu_write_failure();

}  // namespace quorlitex
