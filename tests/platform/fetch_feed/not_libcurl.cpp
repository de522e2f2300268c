// The only symbol of a library that stands where libcurl.so.4 is looked for.
int rss_not_libcurl = 0;
