# An attachment is imported by the project's id and the Nexal network's
# service name, joined by a slash: `PROJECT/NEXAL_ID`.
terraform import zelt_nexal_publiccloud_attachment.attach demo-project/pn-demo
