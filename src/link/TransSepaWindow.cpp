// The link is built here.
