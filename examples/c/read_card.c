/* read_card: read the ID card on the reader, decode its text, decode its photo.
 *
 *   read_card [FOLDER [SECONDS]]
 *
 * Waits up to SECONDS (default 10) for a card, polling once a second as a
 * counter program does, prints the nine text fields in UTF-8, then saves the
 * photo block as FOLDER/zp.wlt (default: the current folder) and has the
 * reader's decoder turn it into FOLDER/zp.bmp (102 x 126 pixels), the card
 * photo that verify_face compares with the live face.
 *
 * Build: cc read_card.c $(pkg-config --cflags --libs zqscan) -o read_card */
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zqscan.h"

/* One field of the text block (UCS-2LE) as UTF-8, trailing blanks cut. */
static void field(const unsigned char *text, int offset, int length, char *out, size_t outSize) {
  iconv_t cd = iconv_open("UTF-8", "UCS-2LE");
  char *in = (char *)text + offset, *o = out;
  size_t inLeft = (size_t)length, outLeft = outSize - 1;
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  *o = '\0';
  while (o > out && (o[-1] == ' ' || o[-1] == '\0')) *--o = '\0';
}

int main(int argc, char **argv) {
  const char *folder = argc > 1 ? argv[1] : ".";
  int seconds = argc > 2 ? atoi(argv[2]) : 10;

  if (ZQRCInit() != 1) { /* 1 = reader libraries loaded; says nothing about a reader */
    fprintf(stderr, "read_card: the card reader libraries cannot be loaded\n");
    return 1;
  }
  /* The caller owns every block; ZQRCGetMsg opens the port, reads, closes. */
  unsigned char text[ZQ_CARD_TEXT_BYTES], photo[ZQ_CARD_PHOTO_BYTES], fingerprint[ZQ_CARD_FINGERPRINT_BYTES];
  unsigned int textLength = 0, photoLength = 0, fingerprintLength = 0;
  int read = 0;
  for (int waited = 0; !read && waited <= seconds; ++waited) {
    memset(text, 0, sizeof text), memset(photo, 0, sizeof photo), memset(fingerprint, 0, sizeof fingerprint);
    read = ZQRCGetMsg(text, &textLength, photo, &photoLength, fingerprint, &fingerprintLength);
    if (!read && waited < seconds) sleep(1);
  }
  if (!read) {
    fprintf(stderr, "read_card: no card read\n");
    ZQRCUnit();
    return 1;
  }

  static const char *const nations[] = {ZQ_CARD_NATIONS};
  char name[64], sex[8], nation[8], birth[32], address[160], id[64], authority[64], from[32], to[32];
  field(text, ZQ_CARD_NAME_OFFSET, ZQ_CARD_NAME_LENGTH, name, sizeof name);
  field(text, ZQ_CARD_SEX_OFFSET, ZQ_CARD_SEX_LENGTH, sex, sizeof sex);
  field(text, ZQ_CARD_NATION_OFFSET, ZQ_CARD_NATION_LENGTH, nation, sizeof nation);
  field(text, ZQ_CARD_BIRTH_OFFSET, ZQ_CARD_BIRTH_LENGTH, birth, sizeof birth);
  field(text, ZQ_CARD_ADDRESS_OFFSET, ZQ_CARD_ADDRESS_LENGTH, address, sizeof address);
  field(text, ZQ_CARD_ID_OFFSET, ZQ_CARD_ID_LENGTH, id, sizeof id);
  field(text, ZQ_CARD_AUTHORITY_OFFSET, ZQ_CARD_AUTHORITY_LENGTH, authority, sizeof authority);
  field(text, ZQ_CARD_VALID_FROM_OFFSET, ZQ_CARD_VALID_FROM_LENGTH, from, sizeof from);
  field(text, ZQ_CARD_VALID_TO_OFFSET, ZQ_CARD_VALID_TO_LENGTH, to, sizeof to);
  int nationCode = atoi(nation);
  printf("name:      %s\n", name);
  printf("sex:       %s\n", !strcmp(sex, "1") ? "男" : !strcmp(sex, "2") ? "女" : sex);
  printf("nation:    %s\n", nationCode >= 1 && nationCode <= 56 ? nations[nationCode - 1] : nation);
  printf("birth:     %s\n", birth);
  printf("address:   %s\n", address);
  printf("id:        %s\n", id);
  printf("authority: %s\n", authority);
  printf("validity:  %s-%s\n", from, to);

  /* The photo step: the whole block into a .wlt file, then the decoder
   * writes the bitmap beside it (same name, .bmp). */
  char wlt[4096], bmp[4096];
  snprintf(wlt, sizeof wlt, "%s/zp.wlt", folder);
  snprintf(bmp, sizeof bmp, "%s/zp.bmp", folder);
  int fd = open(wlt, O_WRONLY | O_CREAT | O_TRUNC, 0600); /* the holder's photo: owner only */
  if (fd < 0 || write(fd, photo, sizeof photo) != (ssize_t)sizeof photo || close(fd) != 0) {
    fprintf(stderr, "read_card: cannot write %s\n", wlt);
    ZQRCUnit();
    return 1;
  }
  int decoded = ZQRCGetBmp(wlt, 1);
  if (decoded != 1) {
    fprintf(stderr, "read_card: the photo could not be decoded (%d)\n", decoded);
    ZQRCUnit();
    return 1;
  }
  printf("photo:     %s\n", bmp);
  ZQRCUnit();
  return 0;
}
