#include "editor/subject_prompt.h"

// Placeholder until the subject prompt is built.
void ask_for_subject(Run& run) {
  go_to(run.console, 26, 16);
  run.newsletter.subject = BoundedText<30>(read_line(run.console));
  run.newsletter.subject.pad_to(30);
}
