# A user is imported by its project's id and its own id, joined by a slash:
# `PROJECT/USER`. The API shows a user's password only in its answer to the
# creation, so an imported user has none: `password` stays empty.
terraform import zelt_cloud_user.deployer demo-project/815
