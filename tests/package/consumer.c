#include <tarvek/image.h>
#include <tarvek/result.h>

int main(void) { return TVK_OK; }
