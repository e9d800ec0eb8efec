// TMaskEdit and its template functions (see mask_edit.h).
#include "client/mask_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <algorithm>

namespace vantrel {

// Splits the mask at ';' and reads only the first and third sections. Each '0' or '9' in the first
// section becomes a digit place, stored as a null QChar in literals. '!' sets leading_blanks and
// takes no place. Every other character is a literal place. For example, "!999.999;1;_" gives
// three places, '.', three places, blank '_' and leading_blanks set.
EditMask ParseEditMask(const QString& mask) {
  EditMask parsed;
  const QStringList sections = mask.split(u';');
  // Only the first character of a non-empty third section counts; otherwise the blank keeps
  // EditMask's own default.
  if (sections.size() > 2 && !sections[2].isEmpty()) parsed.blank = sections[2][0];
  const QString& places = sections[0];
  for (qsizetype i = 0; i < places.size(); ++i) {
    const QChar c = places[i];
    if (c == u'!') {
      parsed.leading_blanks = true;
    } else if (c == u'0' || c == u'9') {
      // The null QChar marks the place as a digit place, so literals has exactly one entry per
      // place in the template.
      parsed.literals += QChar();
    } else if (c == u'\\' && i + 1 < places.size()) {
      parsed.literals += places[++i];
    } else {
      parsed.literals += c;
    }
  }
  return parsed;
}

// Builds the template's text from a loose value. Literals are copied as they are. Each run of
// digit places takes the ASCII digits of the value up to the next occurrence of the literal that
// ends the run. Short groups are padded with blanks. For example, with "999.999", blank ' ' and
// value "12.3456", the first group is "12" padded to "12 ", and the second reads "345", giving "12
// .345". With '!' the result is " 12.345".
QString FormatMaskText(const EditMask& mask, const QString& value) {
  QString text;
  qsizetype read = 0;  // where the value's next group starts
  for (int position = 0; position < mask.Length();) {
    if (!mask.IsDigitPlace(position)) {
      text += mask.literals[position++];
      continue;
    }
    int places = 0;
    while (position + places < mask.Length() && mask.IsDigitPlace(position + places)) ++places;
    // The group of the value runs to the literal that ends this group of places.
    const int end = position + places;
    qsizetype group_end = value.size();
    if (end < mask.Length()) {
      // If the closing literal is missing, the group runs to the end of the value. Digits beyond
      // the run's places are then dropped, not carried on: "1234" gives "123." followed by three
      // blanks.
      const qsizetype found = value.indexOf(mask.literals[end], read);
      if (found >= 0) group_end = found;
    }
    QString digits;
    for (qsizetype i = read; i < group_end && digits.size() < places; ++i) {
      if (value[i].isDigit() && value[i].unicode() < 128) digits += value[i];
    }
    // Steps past the literal that closed the group. The clamp makes every later group read nothing
    // once the value is used up.
    read = std::min(group_end + 1, value.size());
    // Never negative, because the loop above stops at places digits.
    const QString padding(places - digits.size(), mask.blank);
    text += mask.leading_blanks ? padding + digits : digits + padding;
    position = end;
  }
  return text;
}

// True only for text of the template's exact length in which every digit place holds the blank or
// an ASCII digit and every literal place holds its own literal.
bool FitsMask(const EditMask& mask, const QString& text) {
  if (text.size() != mask.Length()) return false;
  for (int i = 0; i < mask.Length(); ++i) {
    const QChar c = text[i];
    const bool fits = mask.IsDigitPlace(i) ? (c == mask.blank || (c >= u'0' && c <= u'9')) : c == mask.literals[i];
    if (!fits) return false;
  }
  return true;
}

}  // namespace vantrel

// The maximum length equals the template length. Dragging and dropping are turned off, so text
// arrives only through keys, paste and setText. clear() fills every place with the blank. Edits
// that reach QLineEdit's own handling emit textEdited and are brought back into shape.
TMaskEdit::TMaskEdit(QWidget* parent, const QString& edit_mask)
    : QLineEdit(parent), mask_(vantrel::ParseEditMask(edit_mask)) {
  setMaxLength(mask_.Length());
  setDragEnabled(false);
  setAcceptDrops(false);
  clear();
  connect(this, &QLineEdit::textEdited, this, &TMaskEdit::KeepTemplateShape);
}

// Hides QLineEdit::setText, which is not virtual. Calls made through a QLineEdit pointer therefore
// set the text unformatted.
void TMaskEdit::setText(const QString& text) { QLineEdit::setText(vantrel::FormatMaskText(mask_, text)); }

// An empty value formats as the template with every digit place blank.
void TMaskEdit::clear() { setText(QString()); }

// Replaces exactly length characters. Every caller passes text of that same length, so the
// template's shape holds.
void TMaskEdit::Overwrite(int start, int length, const QString& text) {
  setSelection(start, length);
  insert(text);
}

// Writes blanks over the digit places and puts back the literals in the range, then leaves the
// cursor at its start. The range must lie inside the template.
void TMaskEdit::BlankRange(int start, int length) {
  QString blanked;
  for (int i = start; i < start + length; ++i) blanked += mask_.IsDigitPlace(i) ? mask_.blank : mask_.literals[i];
  Overwrite(start, length, blanked);
  setCursorPosition(start);
}

void TMaskEdit::TypeCharacter(QChar character) {
  // A character that is neither a digit nor one of the template's literals
  // changes nothing, a selection included.
  const bool digit = character >= u'0' && character <= u'9';
  // Only ASCII digits and characters that occur as literals in the template pass this check.
  if (!digit && !mask_.literals.contains(character)) return;
  int position = cursorPosition();
  // A selection is blanked first, and typing then starts at its first place.
  if (hasSelectedText()) {
    position = selectionStart();
    BlankRange(position, static_cast<int>(selectedText().size()));
  }
  if (!digit) {
    // A literal typed jumps past its next place in the template.
    const qsizetype literal = mask_.literals.indexOf(character, position);
    if (literal >= 0) setCursorPosition(static_cast<int>(literal) + 1);
    return;
  }
  while (position < mask_.Length() && !mask_.IsDigitPlace(position)) ++position;
  if (position >= mask_.Length()) return;
  // Overwriting, not inserting, keeps the length. The cursor ends after the new digit.
  Overwrite(position, 1, QString(character));
}

// Blanks the nearest digit place left of the cursor, skipping literals. In "123.456" with the
// cursor at 4, place 2 is blanked, giving "12 .456", and the cursor moves to 2.
void TMaskEdit::EraseBackward() {
  if (hasSelectedText()) return BlankRange(selectionStart(), static_cast<int>(selectedText().size()));
  int position = cursorPosition() - 1;
  while (position >= 0 && !mask_.IsDigitPlace(position)) --position;
  if (position >= 0) BlankRange(position, 1);
}

// Blanks the first digit place at or right of the cursor, skipping literals. The cursor stays on
// the blanked place.
void TMaskEdit::EraseForward() {
  if (hasSelectedText()) return BlankRange(selectionStart(), static_cast<int>(selectedText().size()));
  int position = cursorPosition();
  while (position < mask_.Length() && !mask_.IsDigitPlace(position)) ++position;
  if (position < mask_.Length()) BlankRange(position, 1);
}

// Text that still fits the template is left alone. Text that does not is formatted again, using
// itself as the value, and the cursor is put back where it was.
void TMaskEdit::KeepTemplateShape() {
  if (vantrel::FitsMask(mask_, text())) return;
  const int position = cursorPosition();
  setText(text());
  setCursorPosition(position);
}

void TMaskEdit::keyPressEvent(QKeyEvent* event) {
  // A clipboard text holding an ASCII digit replaces the whole field through FormatMaskText.
  if (event == QKeySequence::Paste) {
    // Pasted text without a digit is no address: the field keeps its own.
    const QString pasted = QApplication::clipboard()->text();
    if (std::any_of(pasted.begin(), pasted.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) setText(pasted);
  } else if (event == QKeySequence::Cut) {
    // With a selection, Cut copies it and then blanks it. Without one, copy() has nothing to take,
    // and the next digit place is blanked.
    copy();
    EraseForward();
  } else if (event->key() == Qt::Key_Backspace) {
    EraseBackward();
  } else if (event->key() == Qt::Key_Delete) {
    EraseForward();
  } else if (event->text().size() == 1 && event->text()[0].isPrint() &&
             !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    TypeCharacter(event->text()[0]);
  } else {
    // Cursor movement, Tab and other shortcuts keep QLineEdit's handling, and QLineEdit decides
    // whether the event is accepted.
    QLineEdit::keyPressEvent(event);
    return;
  }
  // Keys handled here are accepted, so they do not reach the parent.
  event->accept();
}
