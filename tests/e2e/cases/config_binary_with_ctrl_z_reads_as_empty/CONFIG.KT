ÿþ/nowhere
/nowhere
