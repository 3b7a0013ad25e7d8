// TmtbDBEng: text to field values.
#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/date_time.h"
#include "common/real48.h"
#include "common/variant.h"
#include "minitable/db_engine.h"
#include "minitable/mtb_errors.h"

namespace hf {

// Empty text changes nothing, not even the state byte. The state becomes 1 only at the end, after
// the conversion, so a failed conversion leaves the field as it was.
void TmtbDBEng::TextToField(const std::string& text, int n, uint8_t* image, int maxLength) const {
  if (text.empty()) return;
  const TFieldDef& f = def_.fields[size_t(n)];
  uint8_t* v = image + f.offset;
  switch (f.type) {
    case 'A':
    case 'I': {
      int64_t x = TextToInt64(text);
      if (x < INT32_MIN || x > INT32_MAX) throw EConvertError("'" + text + "' is not a valid integer value");
      PutI32(v, int32_t(x));
      break;
    }
    case 'B': {
      std::string u = text;
      for (char& c : u) c = char(std::toupper(uint8_t(c)));
      if (u == "TRUE")
        v[0] = 1;
      else if (u == "FALSE")
        v[0] = 0;
      else
        throw EMTBError(std::string(" is not a valid data value") + " " + text);
      // Cleared because a non-zero second byte also reads as true in
      // TImageFilterFields::FieldValue.
      v[1] = 0;
      break;
    }
    case 'C': {
      std::string t = text;
      size_t d = t.find('$');
      // Only the first dollar sign goes: "-$5.25" becomes "-5.25".
      if (d != std::string::npos) t.erase(d, 1);
      PutF64(v, TextToFloat(t));
      break;
    }
    case 'D':
      PutF64(v, IsoToDateTime(text));
      break;
    case 'F':
      PutF64(v, TextToFloat(text));
      break;
    case 'R': {
      Real48 r = DoubleToReal48(TextToFloat(text));
      std::memcpy(v, r.data(), kReal48Size);
      break;
    }
    case 'S': {
      // The last byte stays zero as terminator, and maxLength can only shorten the text: size 11
      // with maxLength 4 keeps 4 characters, a negative maxLength keeps up to 10.
      size_t limit = size_t(std::max(0, f.size - 1));
      if (maxLength >= 0 && size_t(maxLength) < limit) limit = size_t(maxLength);
      size_t len = std::min(limit, text.size());
      // Zeroing the whole field keeps the tail of a longer old text from surviving.
      std::memset(v, 0, size_t(f.size));
      std::memcpy(v, text.data(), len);
      break;
    }
    default:
      throw EMTBError("Invalid field type for field ");
  }
  image[n] = 1;
}

}  // namespace hf
